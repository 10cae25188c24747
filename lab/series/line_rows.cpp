// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/line_rows.h"

#include "lab/series/decimal_number.h"
#include "lab/series/line_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace dorvane::lab {

namespace {

constexpr double not_parsed = std::numeric_limits<double>::quiet_NaN();

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The first fields of a row, as many as numeric has entries. A field of a numeric column that
// is a whole number is parsed on the way, so that it is read once (the parse stops where the
// field ends: no separator or blank is part of a number); numbers has its value, or NaN for a
// field to be classified by the sink.
class row_splitter {
public:
    row_splitter(char separator, const std::vector<bool>& numeric)
        : separator_(separator), numeric_(numeric.begin(), numeric.end()), fields_(numeric.size()),
          numbers_(numeric.size()) {}

    void split(std::string_view row) {
        count_ = 0;
        const char* p = row.data();
        const char* const end = p + row.size();
        for (std::size_t i = 0; i < numeric_.size(); ++i) {
            if (separator_ == 0) {
                while (p != end && is_blank(*p)) {
                    ++p;
                }
                if (p == end) {
                    return;
                }
            }
            const char* const start = p;
            double number = not_parsed;
            if (numeric_[i]) {
                double value = 0.0;
                const auto [stop, ec] = decimal_from_chars(p, end, value);
                if (ec == std::errc{} && (stop == end || ends_field(*stop)) &&
                    std::isfinite(value)) {
                    number = value;
                    p = stop;
                }
            }
            if (std::isnan(number)) {
                while (p != end && !ends_field(*p)) {
                    ++p;
                }
            }
            fields_[i] = std::string_view(start, static_cast<std::size_t>(p - start));
            numbers_[i] = number;
            count_ = i + 1;
            if (p == end) {
                return;
            }
            if (separator_ != 0) {
                ++p;
            }
        }
    }

    std::span<const std::string_view> fields() const { return {fields_.data(), count_}; }
    std::span<const double> numbers() const { return {numbers_.data(), count_}; }

private:
    bool ends_field(char c) const { return separator_ == 0 ? is_blank(c) : c == separator_; }

    char separator_;
    std::vector<char> numeric_;
    std::vector<std::string_view> fields_;
    std::vector<double> numbers_;
    std::size_t count_ = 0;
};

// The numbers of a row read straight from the text, when there is no --where condition: each
// field looked at is a whole number or not looked at. The row ends at "\n" or "\r\n" (or where
// the text does), so its end need not be found first: the fields are read from its start. Null
// for any other row (a comment, a blank line, a missing value, text, a field short of a row),
// which the splitter and the sink's rules then read.
class number_row {
public:
    number_row(char separator, const row_rules& rules)
        : separator_(separator), slot_(rules.fields_needed(), -1) {
        for (std::size_t k = 0; k < rules.used; ++k) {
            slot_[rules.index[k]] = static_cast<int>(k);
        }
    }

    // Where the last field looked at ends.
    const char* read(const char* p, const char* end, std::array<double, 3>& number) const {
        for (std::size_t i = 0; i < slot_.size(); ++i) {
            if (i > 0) {
                if (at_row_end(p, end)) {
                    return nullptr;
                }
                ++p; // the separator, or the blank that ended the field
            }
            if (separator_ == 0) {
                while (p != end && is_blank(*p)) {
                    ++p;
                }
            }
            if (slot_[i] < 0) {
                while (p != end && !ends_field(*p) && *p != '\n') {
                    ++p;
                }
                continue;
            }
            // a number never runs on past its row: "\r" and "\n" end it
            double value = 0.0;
            const auto [stop, ec] = decimal_from_chars(p, end, value);
            if (ec != std::errc{} || !(at_row_end(stop, end) || ends_field(*stop)) ||
                !std::isfinite(value)) {
                return nullptr;
            }
            number[static_cast<std::size_t>(slot_[i])] = value;
            p = stop;
        }
        return p;
    }

private:
    bool ends_field(char c) const { return separator_ == 0 ? is_blank(c) : c == separator_; }
    static bool at_row_end(const char* p, const char* end) {
        return p == end || *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] == '\n'));
    }

    char separator_;
    std::vector<int> slot_; // per field: which number it is (0 time, 1 value, 2 error), or -1
};

} // namespace

bool line_holds_no_row(std::string_view line) {
    const auto first = std::find_if(line.begin(), line.end(), [](char c) { return !is_blank(c); });
    if (first == line.end()) {
        return true;
    }
    const auto mark = line.find_first_not_of(" \t");
    return line[mark] == '#' || line[mark] == ';';
}

long line_rows_take(std::string_view text, char separator, row_sink& sink, long first_line) {
    row_splitter splitter(separator, sink.numeric_fields());
    const bool plain = sink.rules().where.empty();
    const number_row numbers(separator, sink.rules());
    std::array<double, 3> number{};
    long line = first_line - 1;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        ++line;
        if (plain) {
            if (const char* stop = numbers.read(p, end, number)) {
                const auto* found =
                    stop != end && *stop == '\n'
                        ? stop
                        : static_cast<const char*>(std::memchr(stop, '\n', end - stop));
                const char* line_end = found ? found : end;
                if (static_cast<std::size_t>(line_end - p) <= max_line_bytes) {
                    sink.take_numbers(number, line);
                    p = found ? found + 1 : end;
                    continue;
                }
            }
        }
        const auto* found = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* line_end = found ? found : end;
        std::string_view row(p, static_cast<std::size_t>(line_end - p));
        p = found ? found + 1 : end;
        if (row.size() > max_line_bytes) {
            sink.refuse(line, " runs on for more than 1 MiB without a line end.");
            break;
        }
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        if (line_holds_no_row(row)) {
            continue;
        }
        splitter.split(row);
        if (!sink.take(splitter.fields(), line, splitter.numbers())) {
            break;
        }
    }
    return line;
}

} // namespace dorvane::lab
