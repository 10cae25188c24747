// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/observations.h"

#include "data/intensity_file.h"
#include "lab/input_error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace dorvane::lab {

namespace {

// As the windows' reader: longer lines are refused, so a file without line ends cannot make
// the reader hold it whole.
constexpr std::size_t line_limit = 4095;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The fields of a line: separated by a comma (blanks around it ignored) or by blanks alone. At
// most three are kept: a third already makes the line wrong.
int split_fields(std::string_view line, std::array<std::string_view, 3>& field) {
    int count = 0;
    std::size_t pos = 0;
    const auto skip = [&] {
        while (pos < line.size() && is_blank(line[pos])) {
            ++pos;
        }
    };
    skip();
    while (pos < line.size() && count < 3) {
        const std::size_t begin = pos;
        while (pos < line.size() && line[pos] != ',' && !is_blank(line[pos])) {
            ++pos;
        }
        field[count++] = line.substr(begin, pos - begin);
        skip();
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            skip();
            if (pos == line.size() && count < 3) {
                field[count++] = {}; // "1," leaves the second field empty
            }
        }
    }
    return count;
}

// A whole field as a finite number, independent of the locale; the reason when it is not one.
std::string number_parse(std::string_view field, double& value) {
    if (field.empty()) {
        return "a number is missing";
    }
    // made only for a refusal: a batch reads millions of fields that need none
    const auto shown = [field] { return "'" + std::string(field.substr(0, 32)) + "'"; };
    std::string_view digits = field;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
            return shown() + " is not a number";
        }
    }
    const char* const end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ec == std::errc::result_out_of_range && ptr == end) {
        // Below the smallest double reads as a zero, as the windows read it; the wider type
        // tells that apart from a number too large.
        long double wide = 0.0L;
        const auto [wide_ptr, wide_ec] = std::from_chars(digits.data(), end, wide);
        if (wide_ec == std::errc{} && wide_ptr == end && std::fabs(wide) < 1.0L) {
            value = std::signbit(wide) ? -0.0 : 0.0;
            return {};
        }
        return shown() + " is too large or too small for a number";
    }
    if (ec != std::errc{} || ptr != end) {
        return shown() + " is not a number";
    }
    if (!std::isfinite(value)) {
        return shown() + " is not a finite number";
    }
    return {};
}

// No photometry resolves its intensity to better than this share of it; a smaller stated error
// is a mistake (or a placeholder), and 1/σ² of it can overflow.
constexpr double finest_relative_error = 1e-10;

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The typical size of the intensities: the median of their magnitudes, or the largest when
// most are 0.
double intensity_level(const std::vector<double>& intensity) {
    std::vector<double> size(intensity.size());
    std::transform(intensity.begin(), intensity.end(), size.begin(),
                   [](double y) { return std::abs(y); });
    if (size.empty()) {
        return 0.0;
    }
    const auto middle = size.begin() + static_cast<std::ptrdiff_t>(size.size() / 2);
    std::nth_element(size.begin(), middle, size.end());
    return *middle > 0.0 ? *middle : *std::max_element(size.begin(), size.end());
}

} // namespace

std::optional<point_problem> observations_problem(const observations& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (!std::isfinite(data.phase[i]) || !std::isfinite(data.intensity[i])) {
            return point_problem{i, "its phase or intensity is not a finite number"};
        }
    }
    if (!data.weighted()) {
        return std::nullopt;
    }
    const double finest = finest_relative_error * intensity_level(data.intensity);
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double sigma = data.sigma[i];
        if (!(sigma > 0.0) || !std::isfinite(sigma)) {
            return point_problem{i, "its error " + number(sigma) + " is not a number above 0"};
        }
        if (sigma < finest) {
            return point_problem{i, "its error " + number(sigma) +
                                        " is below 1e-10 of the intensities' typical size " +
                                        number(finest / finest_relative_error) +
                                        ", finer than any measurement: its weight would swamp "
                                        "every other point (drop the row, or fit without errors)"};
        }
    }
    return std::nullopt;
}

observations observations_from_intensity_file(const std::string& path) {
    std::vector<intensity_record> records;
    if (const read_result result = intensity_records_read(path, records); !result.ok) {
        throw input_error(result.message);
    }
    observations out;
    out.phase.reserve(records.size());
    out.intensity.reserve(records.size());
    for (const intensity_record& r : records) {
        out.phase.push_back(r.phase);
        out.intensity.push_back(r.intensity);
    }
    return out;
}

observations observations_from_intensity_table(const std::string& path) {
    const std::string refused = "Cannot read \"" + path + "\": ";
    const std::filesystem::path file_path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    std::error_code ec;
    const auto status = std::filesystem::status(file_path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        throw input_error(refused + "there is no such file.");
    }
    if (status.type() == std::filesystem::file_type::directory) {
        throw input_error(refused + "it is a folder, not a file.");
    }
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        throw input_error(refused + "it is not a regular file.");
    }
    std::ifstream in(file_path, std::ios::binary);
    if (!in) {
        throw input_error(refused + "it cannot be opened for reading.");
    }

    observations out;
    // Room for the longest line, a carriage return before its line feed, and the NUL.
    std::vector<char> buffer(line_limit + 2);
    for (long number = 1;; ++number) {
        const auto refuse = [&](const std::string& reason) {
            return input_error(refused + "line " + std::to_string(number) + ": " + reason + ".");
        };
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto length = static_cast<std::size_t>(in.gcount());
        if (in.fail()) {
            if (in.bad()) {
                throw input_error(refused + "it could not be read to the end.");
            }
            if (!in.eof()) {
                throw refuse("longer than " + std::to_string(line_limit) + " characters");
            }
            break;
        }
        // gcount counts the line end that getline took off, if there was one
        std::string_view text(buffer.data(), in.eof() ? length : length - 1);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        if (text.size() > line_limit) {
            throw refuse("longer than " + std::to_string(line_limit) + " characters");
        }
        if (number == 1 && text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        std::array<std::string_view, 3> field;
        const int count = split_fields(text, field);
        if (count == 0) {
            continue;
        }
        std::array<double, 2> value{};
        for (int i = 0; i < std::min(count, 2); ++i) {
            if (const std::string reason = number_parse(field[i], value[i]); !reason.empty()) {
                throw refuse(reason);
            }
        }
        if (count == 1) {
            throw refuse("only one number, but a record needs two (phase, intensity)");
        }
        if (count > 2) {
            throw refuse("more than two numbers, but a record has two (phase, intensity)");
        }
        out.phase.push_back(value[0]);
        out.intensity.push_back(value[1]);
        if (in.eof()) {
            break;
        }
    }
    return out;
}

} // namespace dorvane::lab
