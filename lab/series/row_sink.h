// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/input_error.h"
#include "lab/series/row_filter.h"
#include "lab/series/series_fields.h"
#include "lab/series/time_series.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::lab {

// A --where condition on a table column.
struct where_rule {
    std::size_t index; // 0-based column
    std::string label; // "column 5 ('Band')"
    where_test test;
};

// What a table's rows are read for: the columns picked and the rows left out. Read-only while
// rows are taken, so that several sinks on several threads can share it.
struct row_rules {
    std::string source;
    std::array<std::size_t, 3> index{}; // time, value, error
    std::array<std::string, 3> label;
    std::size_t used = 2; // 3 with an error column
    bool decimal_comma = false;
    bool skip_bad = false;
    bool magnitudes = false;
    double mag_max = default_mag_max;
    std::vector<where_rule> where;
    // How many fields of a row are looked at: those after them need not be split.
    std::size_t fields_needed() const;
};

// The values a --where column holds, for the message when a condition leaves no rows.
struct seen_values {
    static constexpr std::size_t most = 12;
    std::vector<std::string> values;
    bool more = false;

    void add(std::string_view field);
    std::string text() const;
};

// A row refused: the line and the text after "SOURCE: line N".
struct row_refusal {
    long line = 0;
    std::string rest;
};

// The rows of a table (or of a run of its lines) taken one by one: the kept values, the rows
// left out by reason, and the first row refused.
class row_sink {
public:
    explicit row_sink(const row_rules& rules);

    // Takes a row; a field beyond the row reads as empty. numbers may hold the value of a field
    // already parsed as a whole number, NaN for the others. False when the row is refused
    // (refusal() says why); nothing should be taken after that.
    bool take(std::span<const std::string_view> fields, long line,
              std::span<const double> numbers = {});
    // Takes a row whose time, value and error (when read) are these numbers, with no --where
    // condition to meet.
    void take_numbers(const std::array<double, 3>& number, long line) {
        if (rules_.magnitudes && number[1] > rules_.mag_max) {
            ++skipped_.no_value;
        } else if (rules_.used == 3 && !(number[2] > 0.0)) {
            if (skipped_.bad_error++ == 0) {
                first_bad_error_ = line;
            }
        } else {
            time_.push_back(number[0]);
            value_.push_back(number[1]);
            if (rules_.used == 3) {
                error_.push_back(number[2]);
            }
        }
    }
    const row_rules& rules() const { return rules_; }
    // Records a refusal that is not about a field (a line too long).
    void refuse(long line, std::string rest);
    // Appends the rows of the lines after this sink's, taken by part with line numbers counted
    // from 1; their line N is line offset + N of the table. part's refusal becomes this one's.
    void append(row_sink& part, long offset);
    // Empties the sink for reuse, keeping the room of its columns.
    void clear();
    void reserve(std::size_t rows);

    std::size_t fields_needed() const { return fields_needed_; }
    // For each field looked at, whether it is read as a number.
    std::vector<bool> numeric_fields() const;
    bool refused() const { return refused_; }
    // The refusal as an error naming the table's source.
    input_error refusal_error() const;
    std::size_t kept() const { return time_.size(); }
    const std::vector<seen_values>& seen() const { return seen_; }
    // Hands the values over into values (time, value, error, skipped counts).
    void finish(column_values& values);

private:
    const row_rules& rules_;
    std::size_t fields_needed_;
    std::vector<double> time_;
    std::vector<double> value_;
    std::vector<double> error_;
    skipped_rows skipped_;
    long first_bad_error_ = 0; // the line of the first unusable error, 0 for none
    std::vector<seen_values> seen_;
    bool refused_ = false;
    row_refusal refusal_;
};

} // namespace dorvane::lab
