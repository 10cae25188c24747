// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/row_filter.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvane::lab {

// Magnitudes above this are the "no measurement" values catalogues write (99.99, 99.999); no
// star measured from the ground or from space is that faint.
inline constexpr double default_mag_max = 50.0;

// How to pick a time series out of a table. A column is named by its header text (or a prefix
// of it followed by a non-letter, as "BJD" for "BJD-2450000") or by its 1-based number ("2"); an
// empty text takes the default.
struct series_options {
    std::string time; // default: a column named time, bjd, hjd, jd, mjd, btjd, bkjd or date, else
                      // column 1; TIME in FITS
    std::string flux; // default: a column named pdcsap_flux, sap_flux, flux or rel_flux, else a
                      // magnitude column (mag, magnitude, v), else column 2; PDCSAP_FLUX, SAP_FLUX
                      // or FLUX in FITS
    std::string mag;  // magnitudes instead of fluxes; exclusive with flux
    // flux = 10^(-0.4 (m - mag_ref)); NaN takes the median magnitude
    double mag_ref = std::numeric_limits<double>::quiet_NaN();
    double mag_max = default_mag_max; // rows with a fainter magnitude are dropped and counted
    std::string err;     // default: a column named as the flux's error (err, error, flux_err, ...),
                         // or column 3 when time and flux are in columns 1 and 2; in FITS the
                         // flux column's name + _ERR
    bool no_err = false; // ignore any error column
    std::string hdu;     // FITS: extension name or 0-based number; default the first table
    std::vector<where_condition> where;             // keep the rows meeting every condition
    std::uint64_t quality_mask = ~std::uint64_t{0}; // FITS: drop rows whose QUALITY has one of
                                                    // these bits
    bool skip_bad = false;      // skip rows with text where a number belongs, instead of refusing
    bool decimal_comma = false; // "2458522,24444" is a number; commas never separate columns
    // Text tables: 2 parses a long table on two threads, with the same values and messages; 0
    // does so when the process may use two CPUs. On a two-CPU virtual machine two threads took
    // about as much wall time as one, for a third more CPU, hence one by default.
    unsigned threads = 1;
};

// Rows that were read but not used, by reason.
struct skipped_rows {
    std::size_t missing = 0;          // an empty field, NaN, nan or --
    std::size_t bad = 0;              // text where a number belongs (only with skip_bad)
    std::size_t quality = 0;          // FITS rows with a QUALITY bit of the mask
    std::size_t filtered = 0;         // left out by --where
    std::size_t no_value = 0;         // a magnitude above mag_max: no measurement
    std::size_t bad_error = 0;        // an error that is zero or negative
    std::string first_bad_error = {}; // where the first of those is, "line 12" or "row 12"
};

// A photometric time series in file order (not sorted). error is empty when the table has no
// error column; otherwise it has one positive entry per point, in flux units.
struct time_series {
    std::string source; // the file name, for messages
    std::vector<double> time;
    std::vector<double> flux;
    std::vector<double> error;
    skipped_rows skipped;
    std::vector<std::string> notes; // what the reader chose or suspects, one sentence each
};

// Fewer usable rows than this is an input error.
inline constexpr std::size_t min_series_rows = 10;

// Reads a text table (comma, semicolon, tab or blank separated, CSV quoting) or a FITS binary
// table, also gzip-compressed; "-", pipes and FIFOs are read to their end. Devices are refused.
// Throws input_error naming the file, the line or row and the reason.
time_series time_series_read(const std::string& path, const series_options& options);

// Reads a text table held in memory; source names it in messages. Throws input_error.
time_series text_table_read(std::string_view text, const std::string& source,
                            const series_options& options);

// Reads a FITS binary table from a file. Throws input_error.
time_series fits_table_read(const std::string& path, const series_options& options);

// Reads a FITS binary table held in memory; source names it in messages. Throws input_error.
time_series fits_memory_read(std::string bytes, const std::string& source,
                             const series_options& options);

// The least-squares weight of each point: 1 / error², or 1 for all when the series has no
// errors or any of them is not a positive number.
std::vector<double> point_weights(const time_series& series);

// A one-line note of the rows not used ("12 rows skipped for a missing value"), or "".
std::string skipped_note(const skipped_rows& skipped);

} // namespace dorvane::lab
