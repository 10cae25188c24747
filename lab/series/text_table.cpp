// SPDX-License-Identifier: GPL-3.0-or-later
// Text tables: comma, semicolon, tab or blank separated, with '#' or ';' comment lines and an
// optional header line (or a header in the last comment line). Lines are read one by one and
// their fields parsed in place; a line with a quote goes through libcsv, which reads RFC 4180
// quoting, also over several lines.
#include "lab/input_error.h"
#include "lab/series/column_choice.h"
#include "lab/series/helper_thread.h"
#include "lab/series/line_rows.h"
#include "lab/series/line_source.h"
#include "lab/series/row_sink.h"
#include "lab/series/series_fields.h"
#include "lab/series/time_series.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace dorvane::lab {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool is_comment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && (line[first] == '#' || line[first] == ';');
}

bool is_empty_line(std::string_view line) {
    return std::all_of(line.begin(), line.end(), is_blank);
}

std::string trimmed_text(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(" \t\r") - first + 1));
}

std::vector<std::string_view> blank_split(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while ((pos = line.find_first_not_of(" \t\r\f\v", pos)) != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(" \t\r\f\v", pos), line.size());
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// Whether c occurs in line outside double quotes.
bool has_unquoted(std::string_view line, char c) {
    bool quoted = false;
    for (const char x : line) {
        if (x == '"') {
            quoted = !quoted;
        } else if (x == c && !quoted) {
            return true;
        }
    }
    return false;
}

// The separator, from the first line of the table: a semicolon, else a comma (unless the commas
// are decimal commas between blank-separated numbers), else a tab, else blanks (0).
char separator_of(std::string_view line, bool decimal_comma) {
    if (has_unquoted(line, ';')) {
        return ';';
    }
    if (!decimal_comma && line.find(',') != std::string_view::npos) {
        const std::vector<std::string_view> words = blank_split(line);
        const bool decimal_commas =
            words.size() >= 2 && std::any_of(words.begin(), words.end(), decimal_comma_number) &&
            std::all_of(words.begin(), words.end(), [](std::string_view w) {
                return decimal_comma_number(w) || field_classify(w).kind != field_kind::text;
            });
        if (!decimal_commas) {
            return ',';
        }
    }
    return line.find('\t') != std::string_view::npos ? '\t' : 0;
}

int blank_only(unsigned char c) {
    return c == ' ';
}

int blank_or_tab(unsigned char c) {
    return c == ' ' || c == '\t';
}

// The rows of a table, one at a time, with their fields as views that hold until the next row.
class row_reader {
public:
    row_reader(line_source& lines, bool decimal_comma)
        : lines_(lines), decimal_comma_(decimal_comma) {}
    ~row_reader() {
        if (parser_) {
            csv_free(parser_.get());
        }
    }
    row_reader(const row_reader&) = delete;
    row_reader& operator=(const row_reader&) = delete;

    bool next() {
        std::string_view line;
        while (lines_.next(line)) {
            if (is_comment(line)) {
                if (!started_) {
                    last_comment_.assign(line);
                }
                continue;
            }
            if (is_empty_line(line)) {
                continue;
            }
            line_ = lines_.line_number();
            line_bytes_ = line.size() + 1;
            if (!started_) {
                started_ = true;
                separator_ = separator_of(line, decimal_comma_);
            }
            fields_.clear();
            if (separator_ == 0) {
                fields_ = blank_split(line);
            } else if (line.find('"') != std::string_view::npos) {
                quoted_row(line);
            } else {
                split(line);
            }
            return true;
        }
        return false;
    }

    const std::vector<std::string_view>& fields() const { return fields_; }
    long line() const { return line_; }
    std::size_t line_bytes() const { return line_bytes_; }
    char separator() const { return separator_; }
    // The last comment line before the first row, without its comment mark.
    std::string_view last_comment() const {
        std::string_view c = last_comment_;
        const auto mark = c.find_first_of("#;");
        return mark == std::string_view::npos ? c : c.substr(mark + 1);
    }
    // A quoted field that runs on into a line holding this many separators has lost its
    // closing quote: that line is a row of its own.
    void set_width(std::size_t width) { row_separators_ = width > 1 ? width - 1 : 1; }

private:
    void split(std::string_view line) {
        // Fields are short: a plain loop beats a library call per field.
        const char* start = line.data();
        const char* end = start + line.size();
        for (const char* p = start; p != end; ++p) {
            if (*p == separator_) {
                fields_.emplace_back(start, static_cast<std::size_t>(p - start));
                start = p + 1;
            }
        }
        fields_.emplace_back(start, static_cast<std::size_t>(end - start));
    }

    static void on_field(void* data, std::size_t length, void* self_ptr) {
        auto& self = *static_cast<row_reader*>(self_ptr);
        self.quoted_.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
    }

    static void on_row_end(int, void* self_ptr) {
        static_cast<row_reader*>(self_ptr)->row_ended_ = true;
    }

    void feed(std::string_view text) {
        if (csv_parse(parser_.get(), text.data(), text.size(), on_field, on_row_end, this) !=
            text.size()) {
            throw input_error(lines_.source() + ": line " + std::to_string(lines_.line_number()) +
                              ": " + csv_strerror(csv_error(parser_.get())) + ".");
        }
    }

    void quoted_row(std::string_view line) {
        if (!parser_) {
            parser_ = std::make_unique<csv_parser>();
            if (csv_init(parser_.get(), 0) != 0) {
                parser_.reset();
                throw input_error(lines_.source() + ": out of memory.");
            }
            csv_set_delim(parser_.get(), static_cast<unsigned char>(separator_));
            csv_set_space_func(parser_.get(), separator_ == '\t' ? blank_only : blank_or_tab);
        }
        quoted_.clear();
        row_ended_ = false;
        const long opened = lines_.line_number();
        feed(line);
        feed("\n");
        while (!row_ended_) {
            // A quote is open at the end of the line: the field goes on into the next one.
            std::string_view more;
            if (!lines_.next(more)) {
                throw input_error(lines_.source() + ": line " + std::to_string(opened) +
                                  ": a quote opened here is never closed.");
            }
            if (static_cast<std::size_t>(std::count(more.begin(), more.end(), separator_)) >=
                row_separators_) {
                throw input_error(lines_.source() + ": line " + std::to_string(opened) +
                                  ": a quote opened here is not closed by the end of the line "
                                  "(line " +
                                  std::to_string(lines_.line_number()) +
                                  " would be read into it).");
            }
            feed(more);
            feed("\n");
        }
        for (const std::string& f : quoted_) {
            fields_.emplace_back(f);
        }
    }

    line_source& lines_;
    bool decimal_comma_;
    bool started_ = false;
    char separator_ = ',';
    long line_ = 0;
    std::size_t line_bytes_ = 0;
    std::size_t row_separators_ = 1;
    std::string last_comment_;
    std::vector<std::string_view> fields_;
    std::vector<std::string> quoted_;
    std::unique_ptr<csv_parser> parser_;
    bool row_ended_ = false;
};

// Lines are taken in runs of about this many bytes; a run this long or longer is split between
// two threads.
constexpr std::size_t run_bytes = std::size_t{1} << 20;
constexpr std::size_t split_bytes = std::size_t{64} << 10;
// This thread takes the first 1/main_share of a split run: it also reads the file, appends the
// second thread's rows and checks the columns at the end, about as much again as it parses.
constexpr std::size_t main_share = 4;

// The length of the first line that holds a row, with its line end.
std::size_t first_row_bytes(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (!line_holds_no_row(text.substr(0, end))) {
            return end + 1;
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return 0;
}

} // namespace

time_series table_read(line_source& lines, const series_options& options) {
    const std::string& source = lines.source();
    row_reader rows(lines, options.decimal_comma);
    if (!rows.next()) {
        throw input_error(source + ": the table holds no rows.");
    }
    const bool decimal_comma = options.decimal_comma || rows.separator() == ';';

    // A first row without a single number names the columns; without one, the last comment line
    // before the data does when it has a word for each column.
    const auto& first = rows.fields();
    const bool has_header = std::none_of(first.begin(), first.end(), [&](std::string_view f) {
        return field_classify(f, decimal_comma).kind == field_kind::number ||
               decimal_comma_number(f);
    });
    std::vector<std::string> names;
    std::size_t width = first.size();
    if (has_header) {
        for (const std::string_view f : first) {
            names.push_back(trimmed_text(f));
        }
    } else {
        const std::string_view comment = rows.last_comment();
        std::vector<std::string_view> words;
        if (rows.separator() != 0 && rows.separator() != '\t' &&
            comment.find(rows.separator()) != std::string_view::npos) {
            std::size_t start = 0;
            while (true) {
                const std::size_t at = comment.find(rows.separator(), start);
                words.push_back(comment.substr(start, at - start));
                if (at == std::string_view::npos) {
                    break;
                }
                start = at + 1;
            }
        } else {
            words = blank_split(comment);
        }
        if (words.size() == width) {
            for (const std::string_view w : words) {
                names.push_back(trimmed_text(w));
            }
        }
    }
    rows.set_width(width);
    const table_header header(source, names, width);
    const table_columns columns = columns_choose(header, options);

    row_rules rules;
    rules.source = source;
    rules.decimal_comma = decimal_comma;
    rules.skip_bad = options.skip_bad;
    rules.magnitudes = columns.magnitudes;
    rules.mag_max = options.mag_max;
    rules.index = {columns.time.index, columns.value.index,
                   columns.error ? columns.error->index : 0};
    rules.label = {columns.time.label, columns.value.label,
                   columns.error ? columns.error->label : std::string()};
    rules.used = columns.error ? 3 : 2;
    for (const where_condition& condition : options.where) {
        const column_pick column = header.find(condition.column, "--where");
        rules.where.push_back({column.index, column.label, where_test(condition)});
    }

    column_values values;
    values.source = source;
    values.magnitudes = columns.magnitudes;
    values.value_label = columns.value.label;
    values.value_name = columns.value.index < names.size() ? names[columns.value.index] : "";
    values.value_ref =
        values.value_name.empty() ? std::to_string(columns.value.index + 1) : values.value_name;
    values.value_by_default = columns.value_by_default;
    values.notes = columns.notes;

    row_sink sink(rules);
    bool reserved = false;
    const auto reserve = [&](std::size_t row_bytes) {
        // Room for the rows the file's size suggests, so that the columns are not copied as
        // they grow; a guess too large costs address space only, never touched.
        reserved = true;
        const std::size_t rows_guess = lines.size_hint() / std::max<std::size_t>(row_bytes, 8);
        sink.reserve(rows_guess + rows_guess / 8);
    };
    const auto take_row = [&] {
        if (!reserved) {
            reserve(rows.line_bytes());
        }
        if (!sink.take(rows.fields(), rows.line())) {
            throw sink.refusal_error();
        }
    };
    if (!has_header) {
        take_row();
    }

    // The rest in runs of whole lines, parsed where they stand; a long run is split at a line
    // end and its second part taken on a second thread, then appended. A line with a quote goes
    // through the row reader, which may read on into the next lines.
    const bool two_threads =
        options.threads != 1 && (options.threads >= 2 || helper_thread::usable_cpus() >= 2);
    row_sink part(rules);
    long part_last = 0;
    std::optional<helper_thread> helper;
    while (true) {
        std::string_view run = lines.lines_ahead(run_bytes, rows.separator() != 0 ? '"' : 0);
        if (run.empty()) {
            if (!rows.next()) {
                break;
            }
            take_row();
            continue;
        }
        if (!reserved) {
            reserve(first_row_bytes(run));
        }
        const long before = lines.line_number();
        std::string_view second;
        if (two_threads && run.size() >= split_bytes) {
            const std::size_t cut = run.find('\n', run.size() / main_share);
            if (cut != std::string_view::npos) {
                second = run.substr(cut + 1);
                run = run.substr(0, cut + 1);
            }
        }
        if (!second.empty()) {
            if (!helper) {
                helper.emplace();
            }
            part.clear();
            helper->run([&] { part_last = line_rows_take(second, rows.separator(), part, 1); });
        }
        const long last = line_rows_take(run, rows.separator(), sink, before + 1);
        if (!second.empty()) {
            // the smaller share is done: read on (from a pipe, perhaps waiting for the writer)
            // while the other thread still parses
            lines.read_ahead();
            helper->wait();
        }
        if (sink.refused()) {
            throw sink.refusal_error();
        }
        if (!second.empty()) {
            sink.append(part, last);
            if (sink.refused()) {
                throw sink.refusal_error();
            }
        }
        lines.take(run.size() + second.size(), last - before + (second.empty() ? 0 : part_last));
    }

    sink.finish(values);
    if (values.time.empty() && values.skipped.filtered > 0) {
        std::string why;
        for (std::size_t w = 0; w < rules.where.size(); ++w) {
            why += "; " + rules.where[w].label + " holds " + sink.seen()[w].text();
        }
        throw input_error(source + ": no row meets --where" + why + ".");
    }
    return series_finish(std::move(values), options);
}

time_series text_table_read(std::string_view text, const std::string& source,
                            const series_options& options) {
    line_source lines(text, source);
    return table_read(lines, options);
}

} // namespace dorvane::lab
