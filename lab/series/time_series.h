// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvane::lab {

// How to pick a time series out of a table. A column is named by its header text or by its
// 1-based number ("2"); an empty text takes the default.
struct series_options {
    std::string time; // default: column 1, or TIME in FITS
    std::string flux; // default: column 2, or PDCSAP_FLUX, SAP_FLUX, FLUX in FITS
    std::string mag;  // magnitudes instead of fluxes; exclusive with flux
    // flux = 10^(-0.4 (m - mag_ref)); NaN takes the median magnitude
    double mag_ref = std::numeric_limits<double>::quiet_NaN();
    std::string err;     // default: column 3 when time and flux are the defaults too; in FITS the
                         // flux column's name + _ERR
    bool no_err = false; // ignore any error column
    std::string hdu;     // FITS: extension name or 0-based number; default the first table
    std::vector<std::pair<std::string, std::string>> where; // keep rows whose column == value
    bool skip_bad = false; // skip rows with text where a number belongs, instead of refusing
};

// Rows that were read but not used, by reason.
struct skipped_rows {
    std::size_t missing = 0;  // an empty field, NaN, nan or --
    std::size_t bad = 0;      // text where a number belongs (only with skip_bad)
    std::size_t quality = 0;  // FITS rows with a non-zero QUALITY
    std::size_t filtered = 0; // left out by --where
};

// A photometric time series in file order (not sorted). error is empty when the table has no
// error column; otherwise it has one positive entry per point, in flux units.
struct time_series {
    std::string source; // the file name, for messages
    std::vector<double> time;
    std::vector<double> flux;
    std::vector<double> error;
    skipped_rows skipped;
};

// Fewer usable rows than this is an input error.
inline constexpr std::size_t min_series_rows = 10;

// Reads a text table (comma, tab or blank separated, CSV quoting) or a FITS binary table; "-"
// reads a text table from standard input. Throws input_error naming the file, the line or row
// and the reason.
time_series time_series_read(const std::string& path, const series_options& options);

// Reads a text table held in memory; source names it in messages. Throws input_error.
time_series text_table_read(std::string_view text, const std::string& source,
                            const series_options& options);

// Reads a FITS binary table. Throws input_error.
time_series fits_table_read(const std::string& path, const series_options& options);

// The least-squares weight of each point: 1 / error², or 1 for all when the series has no
// errors or any of them is not a positive number.
std::vector<double> point_weights(const time_series& series);

// A one-line note of the rows not used ("12 rows skipped for a missing value"), or "".
std::string skipped_note(const skipped_rows& skipped);

} // namespace dorvane::lab
