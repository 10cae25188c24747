// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

struct column_pick {
    std::size_t index; // 0-based
    std::string label; // for messages: "column 2 ('FLUX')"
};

// The columns of a text table, named by a header (or a header in the last comment line) or
// not at all.
class table_header {
public:
    // names is empty when the table names no columns.
    table_header(std::string source, std::vector<std::string> names, std::size_t width);

    // A column by number, by name (exact, then without case, then as a prefix followed by a
    // non-letter). Throws input_error naming the option and what the table offers.
    column_pick find(const std::string& wanted, const char* option) const;
    std::string label(std::size_t index) const;
    const std::vector<std::string>& names() const { return names_; }
    std::size_t width() const { return width_; }
    const std::string& source() const { return source_; }

private:
    std::optional<std::size_t> by_name(const std::string& wanted) const;

    std::string source_;
    std::vector<std::string> names_;
    std::size_t width_;
};

// The columns a text table is read from.
struct table_columns {
    column_pick time;
    column_pick value;
    bool magnitudes = false;
    bool value_by_default = false; // neither --flux nor --mag named it
    std::optional<column_pick> error;
    std::vector<std::string> notes; // which columns were taken when not all were given
};

// Given columns first; the others by their names (time: time, bjd, hjd, jd, mjd, btjd, bkjd,
// date; flux: pdcsap_flux, sap_flux, flux, rel_flux; magnitude: mag, magnitude, v; errors: the
// value column's name with _err, e_ and the like, then err, error, uncertainty, sigma, ...),
// flux before magnitude; then by position (time 1, value 2, error 3 when the table names no
// columns). Throws input_error.
table_columns columns_choose(const table_header& header, const series_options& options);

// Whether a column name says it holds magnitudes ("Vmag", "dmag", "magnitude").
bool name_says_magnitude(std::string_view name);

} // namespace dorvane::lab
