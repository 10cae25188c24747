// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/line_rows.h"

#include "lab/series/line_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dorvane::lab {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The first `most` fields of a line, split at separator.
void split_at(std::string_view line, char separator, std::size_t most,
              std::vector<std::string_view>& fields) {
    // Fields are short: a plain loop beats a library call per field.
    const char* start = line.data();
    const char* end = start + line.size();
    for (const char* p = start; p != end; ++p) {
        if (*p == separator) {
            fields.emplace_back(start, static_cast<std::size_t>(p - start));
            if (fields.size() == most) {
                return;
            }
            start = p + 1;
        }
    }
    fields.emplace_back(start, static_cast<std::size_t>(end - start));
}

// The first `most` words of a line.
void split_blanks(std::string_view line, std::size_t most, std::vector<std::string_view>& fields) {
    const char* p = line.data();
    const char* end = p + line.size();
    while (fields.size() < most) {
        while (p != end && is_blank(*p)) {
            ++p;
        }
        if (p == end) {
            return;
        }
        const char* start = p;
        while (p != end && !is_blank(*p)) {
            ++p;
        }
        fields.emplace_back(start, static_cast<std::size_t>(p - start));
    }
}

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
    const std::size_t needed = sink.fields_needed();
    std::vector<std::string_view> fields;
    fields.reserve(needed + 1);
    long line = first_line - 1;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        const auto* found = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* line_end = found ? found : end;
        std::string_view row(p, static_cast<std::size_t>(line_end - p));
        p = found ? found + 1 : end;
        ++line;
        if (row.size() > max_line_bytes) {
            sink.refuse(line, " runs on for more than 1 MiB without a line end.");
            break;
        }
        if (!row.empty() && row.back() == '\r') {
            row.remove_suffix(1);
        }
        // Most lines start with a digit: no comment, not blank.
        const char c = row.empty() ? ' ' : row.front();
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.') && line_holds_no_row(row)) {
            continue;
        }
        fields.clear();
        if (separator == 0) {
            split_blanks(row, needed, fields);
        } else {
            split_at(row, separator, needed, fields);
        }
        if (!sink.take(fields, line)) {
            break;
        }
    }
    return line;
}

} // namespace dorvane::lab
