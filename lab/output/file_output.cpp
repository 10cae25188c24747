// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/output/file_output.h"

#include "lab/input_error.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace dorvane::lab {

void file_write_whole(const std::string& path, const std::string& text, bool force) {
    if (path == "-") {
        std::cout << text << std::flush;
        return;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(path, ec) && !force) {
        throw input_error(path + ": the file exists; --force overwrites it.");
    }
    if (fs::is_directory(path, ec)) {
        throw input_error(path + ": this is a folder, not a file.");
    }
    const fs::path target(path);
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp" +
                                                       std::to_string(getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw input_error(
                path + ": cannot write in " +
                (target.parent_path().empty() ? std::string(".") : target.parent_path().string()) +
                ".");
        }
        out << text;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporary, ec);
            throw input_error(path + ": the file could not be written whole.");
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw input_error(path + ": the file could not be put in place: " + ec.message() + ".");
    }
}

} // namespace dorvane::lab
