// SPDX-License-Identifier: GPL-3.0-or-later
// Text tables: comma, tab or blank separated, with '#' or ';' comment lines and an optional
// header line. Comma and tab separated tables go through libcsv, which reads RFC 4180 quoting.
#include "lab/input_error.h"
#include "lab/series/series_fields.h"
#include "lab/series/time_series.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>

namespace dorvane::lab {

namespace {

struct table_row {
    long line; // where the row starts, counting from 1
    std::vector<std::string> fields;
};

bool is_comment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
}

bool is_empty_line(std::string_view line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

// The physical lines of the text, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The separator, from the first line that holds data: a comma, else a tab, else blanks (0).
char separator_of(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        if (is_empty_line(line) || is_comment(line)) {
            continue;
        }
        if (line.find(',') != std::string_view::npos) {
            return ',';
        }
        return line.find('\t') != std::string_view::npos ? '\t' : 0;
    }
    return ',';
}

std::vector<table_row> blank_rows(const std::vector<std::string_view>& lines) {
    std::vector<table_row> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (is_comment(line) || is_empty_line(line)) {
            continue;
        }
        table_row row{static_cast<long>(i + 1), {}};
        std::size_t pos = 0;
        while (true) {
            pos = line.find_first_not_of(" \t\r\f\v", pos);
            if (pos == std::string_view::npos) {
                break;
            }
            const std::size_t end = std::min(line.find_first_of(" \t\r\f\v", pos), line.size());
            row.fields.emplace_back(line.substr(pos, end - pos));
            pos = end;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// libcsv hands over fields and row ends through these callbacks.
struct csv_state {
    std::vector<table_row> rows;
    std::vector<std::string> fields;
    long line = 0;      // the line being fed
    long row_start = 0; // the line where the pending row began
    bool row_ended = false;
};

void on_field(void* data, std::size_t length, void* state_ptr) {
    auto& state = *static_cast<csv_state*>(state_ptr);
    if (state.fields.empty()) {
        state.row_start = state.line;
    }
    state.fields.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

void on_row_end(int, void* state_ptr) {
    auto& state = *static_cast<csv_state*>(state_ptr);
    state.rows.push_back({state.row_start, std::move(state.fields)});
    state.fields.clear();
    state.row_ended = true;
}

int blank_only(unsigned char c) {
    return c == ' ';
}

int blank_or_tab(unsigned char c) {
    return c == ' ' || c == '\t';
}

std::vector<table_row> csv_rows(const std::vector<std::string_view>& lines, char separator,
                                const std::string& source) {
    csv_parser parser;
    if (csv_init(&parser, 0) != 0) {
        throw input_error(source + ": out of memory.");
    }
    const std::unique_ptr<csv_parser, void (*)(csv_parser*)> guard(&parser, csv_free);
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    csv_set_space_func(&parser, separator == '\t' ? blank_only : blank_or_tab);
    csv_state state;
    bool at_row_start = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        state.line = static_cast<long>(i + 1);
        // A comment is a whole line outside quotes; inside a quoted field it is data.
        if (at_row_start && (is_comment(lines[i]) || is_empty_line(lines[i]))) {
            continue;
        }
        state.row_ended = false;
        if (csv_parse(&parser, lines[i].data(), lines[i].size(), on_field, on_row_end, &state) !=
                lines[i].size() ||
            csv_parse(&parser, "\n", 1, on_field, on_row_end, &state) != 1) {
            throw input_error(source + ": line " + std::to_string(i + 1) + ": " +
                              csv_strerror(csv_error(&parser)) + ".");
        }
        // Unless a quoted field runs on into the next line, this line ended a row.
        at_row_start = state.row_ended;
    }
    csv_fini(&parser, on_field, on_row_end, &state);
    return std::move(state.rows);
}

std::optional<std::size_t> whole_number(std::string_view s) {
    if (s.empty() || s.size() > 6 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoul(std::string(s)));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

struct column {
    std::size_t index; // 0-based
    std::string label; // for messages: "column 2 ('FLUX')"
};

class column_finder {
public:
    column_finder(const std::string& source, const std::vector<std::string>* header,
                  std::size_t width)
        : source_(source), header_(header), width_(width) {}

    column find(const std::string& wanted, const char* option) const {
        if (const auto number = whole_number(wanted)) {
            if (*number < 1 || *number > width_) {
                throw input_error(source_ + ": " + option + " " + wanted + ": the table has " +
                                  std::to_string(width_) + " columns.");
            }
            return {*number - 1, label(*number - 1)};
        }
        if (!header_) {
            throw input_error(source_ + ": " + option + " " + wanted +
                              ": the table has no header line naming its columns; give the "
                              "column's number instead.");
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < header_->size(); ++i) {
                const std::string& name = (*header_)[i];
                if (pass == 0 ? name == wanted : lower(name) == lower(wanted)) {
                    return {i, label(i)};
                }
            }
        }
        std::string names;
        for (const std::string& name : *header_) {
            names += (names.empty() ? "" : ", ") + field_quoted(name);
        }
        throw input_error(source_ + ": " + option + " " + wanted +
                          ": no such column; the header names " + names + ".");
    }

    std::string label(std::size_t index) const {
        std::string text = "column " + std::to_string(index + 1);
        if (header_ && index < header_->size()) {
            text += " (" + field_quoted((*header_)[index]) + ")";
        }
        return text;
    }

private:
    const std::string& source_;
    const std::vector<std::string>* header_;
    std::size_t width_;
};

std::string trimmed_text(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

} // namespace

time_series text_table_read(std::string_view text, const std::string& source,
                            const series_options& options) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (text.find('\0') != std::string_view::npos) {
        throw input_error(source + ": this is not a text table (it holds binary data).");
    }
    const std::vector<std::string_view> lines = split_lines(text);
    const char separator = separator_of(lines);
    std::vector<table_row> rows =
        separator == 0 ? blank_rows(lines) : csv_rows(lines, separator, source);
    if (rows.empty()) {
        throw input_error(source + ": the table holds no rows.");
    }

    // A first row without a single number names the columns.
    const bool has_header =
        std::none_of(rows.front().fields.begin(), rows.front().fields.end(),
                     [](const auto& f) { return field_classify(f).kind == field_kind::number; });
    std::vector<std::string> header;
    if (has_header) {
        for (const std::string& f : rows.front().fields) {
            header.push_back(trimmed_text(f));
        }
    }
    const std::size_t first_data = has_header ? 1 : 0;
    const std::size_t width = has_header                 ? header.size()
                              : first_data < rows.size() ? rows[first_data].fields.size()
                                                         : 0;
    const column_finder finder(source, has_header ? &header : nullptr, width);

    if (!options.flux.empty() && !options.mag.empty()) {
        throw input_error(source + ": give --flux or --mag, not both.");
    }
    const column time = finder.find(options.time.empty() ? "1" : options.time, "--time");
    const bool magnitudes = !options.mag.empty();
    const column value =
        finder.find(magnitudes ? options.mag : (options.flux.empty() ? "2" : options.flux),
                    magnitudes ? "--mag" : "--flux");
    std::optional<column> error;
    if (!options.no_err) {
        if (!options.err.empty()) {
            error = finder.find(options.err, "--err");
        } else if (width >= 3 && options.time.empty() && options.flux.empty() &&
                   options.mag.empty()) {
            // the third column is the error only in the default layout
            error = finder.find("3", "--err");
        }
    }
    std::vector<std::pair<column, std::string>> where;
    for (const auto& [name, wanted] : options.where) {
        where.emplace_back(finder.find(name, "--where"), wanted);
    }

    column_values values;
    values.source = source;
    values.magnitudes = magnitudes;
    const auto field_of = [](const table_row& row, const column& c) -> std::string_view {
        return c.index < row.fields.size() ? std::string_view(row.fields[c.index])
                                           : std::string_view();
    };
    for (std::size_t r = first_data; r < rows.size(); ++r) {
        const table_row& row = rows[r];
        const bool kept = std::all_of(where.begin(), where.end(), [&](const auto& w) {
            return trimmed_text(field_of(row, w.first)) == w.second;
        });
        if (!kept) {
            ++values.skipped.filtered;
            continue;
        }
        std::array<const column*, 3> used = {&time, &value, error ? &*error : nullptr};
        std::array<double, 3> number{};
        bool missing = false;
        bool bad = false;
        for (std::size_t k = 0; k < used.size(); ++k) {
            if (!used[k]) {
                continue;
            }
            const std::string_view f = field_of(row, *used[k]);
            const field_value v = field_classify(f);
            if (v.kind == field_kind::text) {
                if (!options.skip_bad) {
                    throw input_error(source + ": line " + std::to_string(row.line) + ", " +
                                      used[k]->label + ": " + field_quoted(f) +
                                      " is not a number (--skip-bad skips such rows).");
                }
                bad = true;
            } else if (v.kind == field_kind::missing) {
                missing = true;
            } else {
                number[k] = v.value;
            }
        }
        if (bad) {
            ++values.skipped.bad;
        } else if (missing) {
            ++values.skipped.missing;
        } else {
            values.time.push_back(number[0]);
            values.value.push_back(number[1]);
            if (error) {
                values.error.push_back(number[2]);
            }
        }
    }
    return series_finish(std::move(values), options);
}

} // namespace dorvane::lab
