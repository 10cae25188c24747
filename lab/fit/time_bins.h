// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/observations.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace dorvane::lab {

// Points summed over short runs in time, with what a fit needs to speak for the points. Each
// run of two or more points becomes two points that carry its weight, mean and straight-line
// trend: at the mean phase ± the phases' spread, on the run's fitted line, half the weight
// each. A model that is smooth across the run then has the χ² there that it has at the points
// themselves, to the third order in the run's length (the mean of a curve over the run is
// found at those two phases to that order).
struct time_binned {
    observations bins; // sigma 1/√(Σw carried)
    // the points' own errors weighted the bins; without them every point weighed 1, and the
    // bins' sigma is only relative, to be scaled by the scatter as the points' is
    bool point_errors = false;
    std::vector<double> count;  // points each bin stands for
    double scatter = 0.0;       // Σw·(y − the run's line)² over the points: out of every χ²
    double plain_scatter = 0.0; // Σ(y − the run's line)², for their RMS
    std::size_t points = 0;
};

// Bins `points` (in the order of their times, phases from a fold in [0, 1)) over runs that
// stay within width(phase of their first point) orbits of it; a run ends where the phase wraps
// or jumps, where it would cross one of `cuts` (phases where the model has a corner, such
// as the contacts of an eclipse, which no straight line follows), and where the points' times
// (when they have them) leave a gap above `time_gap`. The bins carry times when the points do:
// those of their phases on the run's line of time against phase.
time_binned time_bin(const observations& points, const std::function<double(double)>& width,
                     const std::vector<double>& cuts = {}, double time_gap = INFINITY);

} // namespace dorvane::lab
