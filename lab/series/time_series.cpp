// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/time_series.h"

#include "lab/input_error.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace dorvane::lab {

namespace {

std::string read_all(std::istream& in) {
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

time_series time_series_read(const std::string& path, const series_options& options) {
    if (path == "-") {
        return text_table_read(read_all(std::cin), "standard input", options);
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw input_error(path + ": there is no such file.");
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw input_error(path + ": this is a folder, not a file.");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw input_error(path + ": the file cannot be opened for reading.");
    }
    // A FITS file starts with its primary header, whose first card is SIMPLE.
    char start[9] = {};
    in.read(start, 8);
    if (std::string_view(start, static_cast<std::size_t>(in.gcount())) == "SIMPLE  ") {
        in.close();
        return fits_table_read(path, options);
    }
    in.clear();
    in.seekg(0);
    const std::string text = read_all(in);
    if (in.bad()) {
        throw input_error(path + ": the file could not be read to the end.");
    }
    return text_table_read(text, path, options);
}

} // namespace dorvane::lab
