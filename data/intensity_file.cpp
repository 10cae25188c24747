// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intensity_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace dorvane {

namespace {

// Longer lines are refused, so that a file without line ends (a device, a binary file) cannot
// make the reader hold it all. The limit counts the line without its ending, LF or CRLF.
constexpr std::size_t line_limit = 4095;
// Room for the longest line, a carriage return before its line feed, and the terminating NUL.
constexpr std::streamsize line_capacity = line_limit + 2;

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t skip_blanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && is_blank(line[pos])) {
        ++pos;
    }
    return pos;
}

// A field as quoted in a message; junk from a binary file is cut short.
std::string quoted(std::string_view field) {
    constexpr std::size_t shown = 32;
    std::string text = "'";
    for (const char c : field.substr(0, shown)) {
        text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    if (field.size() > shown) {
        text += "...";
    }
    return text + "'";
}

// The fields of one line: separated by a comma (blanks around it ignored) or by blanks alone.
// Only three are kept: a third already makes the line wrong.
struct line_fields {
    std::array<std::string_view, 3> field;
    int count = 0;
};

line_fields split_fields(std::string_view line) {
    line_fields out;
    std::size_t pos = skip_blanks(line, 0);
    while (pos < line.size() && out.count < 3) {
        std::size_t end = pos;
        while (end < line.size() && line[end] != ',' && !is_blank(line[end])) {
            ++end;
        }
        out.field[out.count++] = line.substr(pos, end - pos);
        pos = skip_blanks(line, end);
        if (pos < line.size() && line[pos] == ',') {
            pos = skip_blanks(line, pos + 1);
            if (pos == line.size() && out.count < 3) {
                out.field[out.count++] = {}; // "1," leaves the second field empty
            }
        }
    }
    return out;
}

// Whether an unsigned decimal that from_chars found out of range lies below the smallest
// subnormal rather than above the largest double: its leading digit is at a negative power of ten.
bool is_below_subnormals(std::string_view digits) {
    const std::string_view mantissa = digits.substr(0, digits.find_first_of("eE"));
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) {
        return true;
    }
    long long order = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
    if (mantissa.size() < digits.size()) {
        std::string_view exponent = digits.substr(mantissa.size() + 1);
        if (exponent.starts_with('+')) {
            exponent.remove_prefix(1);
        }
        long long e = 0;
        const auto [ptr, ec] =
            std::from_chars(exponent.data(), exponent.data() + exponent.size(), e);
        if (ec == std::errc::result_out_of_range) {
            return exponent.starts_with('-');
        }
        order += e;
    }
    return order < 0;
}

// Parses a whole field as a finite double, independent of the locale. Returns the reason in
// plain words when it is not one.
std::string parse_number(std::string_view field, double& value) {
    if (field.empty()) {
        return "a number is missing";
    }
    std::string_view digits = field;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
            return quoted(field) + " is not a number";
        }
    }
    const char* const end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec == std::errc::result_out_of_range && ptr == end) {
        // Too small for a double reads as the nearest one, a zero of the same sign.
        std::string_view magnitude = digits;
        const bool negative = magnitude.starts_with('-');
        if (negative) {
            magnitude.remove_prefix(1);
        }
        if (!is_below_subnormals(magnitude)) {
            return quoted(field) + " is too large or too small for a number";
        }
        value = negative ? -0.0 : 0.0;
        return {};
    }
    if (ec != std::errc{} || ptr != end) {
        return quoted(field) + " is not a number";
    }
    if (!std::isfinite(value)) {
        return quoted(field) + " is not a finite number";
    }
    return {};
}

// Why path cannot be read as a file, or empty when it can be tried.
std::string open_problem(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return "there is no such file";
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return "it is a folder, not a file";
    }
    // Reading a pipe or a device could block the program or never end.
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        return "it is not a regular file";
    }
    return {};
}

} // namespace

double phase_to_x(double phase) {
    const double x = std::floor(360.0 * phase + 0.5) - 90.0;
    if (x > 360.0) {
        // Above 360 ends in (0, 360]: 720 gives 360, not 0.
        const double r = std::fmod(x, 360.0);
        return r == 0.0 ? 360.0 : r;
    }
    if (x < 0.0) {
        // Below 0 ends in [0, 360); adding 0.0 turns the -0 of fmod(-360, 360) into 0.
        const double r = std::fmod(x, 360.0);
        return (r < 0.0 ? r + 360.0 : r) + 0.0;
    }
    return x; // also NaN and infinities, which the reader refuses
}

read_result intensity_records_read(const std::string& path,
                                   std::vector<intensity_record>& records) {
    if (path.empty()) {
        return {false, "No file to read: the path is empty."};
    }
    const std::string refused = "Cannot read \"" + path + "\": ";

    // The path comes from the path box as UTF-8; on Windows this makes it a wide path.
    const std::filesystem::path file_path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    if (const std::string problem = open_problem(file_path); !problem.empty()) {
        return {false, refused + problem + "."};
    }
    std::ifstream in(file_path, std::ios::binary);
    if (!in) {
        return {false, refused + "it cannot be opened for reading."};
    }

    // Filled first and copied only when the whole file is good, so a refused file changes
    // nothing.
    std::vector<intensity_record> scratch;
    int count = 0;
    std::array<char, line_capacity> buffer;
    const auto refuse_long_line = [&](long line_number) {
        return read_result{false, refused + "line " + std::to_string(line_number) +
                                      ": longer than " + std::to_string(line_limit) +
                                      " characters."};
    };
    for (long line_number = 1;; ++line_number) {
        in.getline(buffer.data(), line_capacity);
        const auto length = static_cast<std::size_t>(in.gcount());
        if (in.fail()) {
            if (in.bad()) {
                return {false, refused + "it could not be read to the end."};
            }
            if (!in.eof()) {
                return refuse_long_line(line_number);
            }
            break; // end of file, nothing left on this line
        }
        // gcount counts the line end that getline took off, if there was one.
        std::string_view line(buffer.data(), in.eof() ? length : length - 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.size() > line_limit) {
            return refuse_long_line(line_number);
        }
        if (line_number == 1 && line.starts_with(utf8_bom)) {
            line.remove_prefix(utf8_bom.size());
        }
        const line_fields fields = split_fields(line);
        if (fields.count == 0) {
            continue; // blank line
        }
        const auto refuse_line = [&](const std::string& reason) {
            return read_result{false, refused + "line " + std::to_string(line_number) + ": " +
                                          reason + "."};
        };
        std::array<double, 2> number{};
        for (int i = 0; i < std::min(fields.count, 2); ++i) {
            if (std::string reason = parse_number(fields.field[i], number[i]); !reason.empty()) {
                return refuse_line(reason);
            }
        }
        if (fields.count == 1) {
            return refuse_line("only one number, but a record needs two (phase, intensity)");
        }
        if (fields.count > 2) {
            return refuse_line("more than two numbers, but a record has two (phase, intensity)");
        }
        if (count == intensity_rows) {
            return refuse_line("more than 1001 records: the table holds at most 1001");
        }
        const double x = phase_to_x(number[0]);
        const double y = 100.0 * (1.1 - number[1]);
        if (!std::isfinite(x)) {
            return refuse_line("the phase " + quoted(fields.field[0]) +
                               " is too large to place on the plot");
        }
        if (!std::isfinite(y)) {
            return refuse_line("the intensity " + quoted(fields.field[1]) +
                               " is too large to place on the plot");
        }
        scratch.push_back({number[0], number[1]});
        ++count;
        if (in.eof()) {
            break;
        }
    }

    records = std::move(scratch);
    return {true, {}};
}

read_result intensity_file_read(const std::string& path, observed_table& table) {
    std::vector<intensity_record> records;
    const read_result result = intensity_records_read(path, records);
    if (!result.ok) {
        return result;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        table.intensity_data[i] = {phase_to_x(records[i].phase),
                                   100.0 * (1.1 - records[i].intensity)};
    }
    table.data_count = static_cast<std::int16_t>(records.size());
    return result;
}

} // namespace dorvane
