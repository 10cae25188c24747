// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/phase/phase.h"
#include "lab/series/time_series.h"

#include <string>
#include <vector>

namespace dorvane::lab {

// What the folded fluxes are divided by.
enum class fold_norm {
    out_of_eclipse, // the median of the points outside both eclipses
    max,            // the brightest point
};

// A series folded on the orbit, in the order of the series. intensity = flux / reference;
// error is empty when the series has none.
struct folded_series {
    std::vector<double> phase;
    std::vector<double> intensity;
    std::vector<double> error;
    double reference = 1.0;
};

// Throws input_error naming the first point whose phase is lost: (t − epoch) / period not
// finite, or so many orbits (2^40) from the epoch that rounding leaves no precision in it. Call
// it with any time of the series as the epoch before searching for the epoch itself.
void fold_precision_check(const time_series& series, double period, double epoch);

// Folds a series on period with primary minimum at epoch (phase 0) and normalises it.
// Throws input_error when the period is not positive and finite, or as fold_precision_check.
folded_series fold_series(const time_series& series, double period, double epoch,
                          fold_norm norm = fold_norm::out_of_eclipse);

// One record of the intensity data file.
struct phase_point {
    double phase;
    double intensity;
};

// The folded points sorted by phase, averaged into `bins` equal phase bins (empty bins left
// out; each bin at the mean phase of its points), or all of them when bins is 0.
std::vector<phase_point> fold_points(const folded_series& folded, int bins);

// Throws input_error for a point the windows' reader would refuse: a phase or an intensity too
// large to place on their plot.
void intensity_points_check(const std::vector<phase_point>& points);

// The intensity data file: one "phase,intensity" line per point, six decimals each (every line
// far within the 4,095 characters the windows read). Throws input_error as
// intensity_points_check does.
std::string intensity_file_text(const std::vector<phase_point>& points);

} // namespace dorvane::lab
