// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <string>
#include <string_view>
#include <vector>

namespace dorvane::lab {

class line_source;

// What one table field holds where a number belongs.
enum class field_kind { number, missing, text };

struct field_value {
    field_kind kind;
    double value; // only for number
};

// Blanks around the field are ignored; an empty field, NaN, nan and -- are missing; infinities
// and anything else that is not a whole decimal number are text. With decimal_comma, a comma
// stands for the decimal point.
field_value field_classify(std::string_view field, bool decimal_comma = false);

// "2458522,24444", "-0,5": a number written with a decimal comma.
bool decimal_comma_number(std::string_view field);

// A field as quoted in a message; long or binary junk cut short.
std::string field_quoted(std::string_view field);

// The columns a reader picked, with their values row by row, before magnitudes become fluxes.
struct column_values {
    std::string source;
    std::vector<double> time;
    std::vector<double> value; // flux or magnitude
    std::vector<double> error; // empty without an error column
    bool magnitudes = false;
    std::string value_label;       // "column 2 ('dmag')", for messages
    std::string value_name;        // the column's name, or ""
    std::string value_ref;         // how --mag would name it: its name or number
    bool value_by_default = false; // neither --flux nor --mag named it
    skipped_rows skipped;
    std::vector<std::string> notes;
};

// Turns magnitudes into fluxes and checks the row count, the times (Julian dates mixed with
// shortened ones) and fluxes that look like magnitudes: refused when the column was taken by
// default, a note when --flux named it. Throws input_error.
time_series series_finish(column_values values, const series_options& options);

// Reads a text table line by line. Throws input_error.
time_series table_read(line_source& lines, const series_options& options);

} // namespace dorvane::lab
