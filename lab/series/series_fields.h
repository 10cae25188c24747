// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <string>
#include <string_view>
#include <vector>

namespace dorvane::lab {

// What one table field holds where a number belongs.
enum class field_kind { number, missing, text };

struct field_value {
    field_kind kind;
    double value; // only for number
};

// Blanks around the field are ignored; an empty field, NaN, nan and -- are missing; infinities
// and anything else that is not a whole decimal number are text.
field_value field_classify(std::string_view field);

// A field as quoted in a message; long or binary junk cut short.
std::string field_quoted(std::string_view field);

// The columns a reader picked, with their values row by row, before magnitudes become fluxes.
struct column_values {
    std::string source;
    std::vector<double> time;
    std::vector<double> value; // flux or magnitude
    std::vector<double> error; // empty without an error column
    bool magnitudes = false;
    skipped_rows skipped;
};

// Turns magnitudes into fluxes, checks the errors and the row count. Throws input_error.
time_series series_finish(column_values values, const series_options& options);

} // namespace dorvane::lab
