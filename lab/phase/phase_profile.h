// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <vector>

namespace dorvane::lab {

// Mean values in equal phase bins over one orbit.
struct phase_profile {
    std::vector<double> mean;  // NaN for an empty bin
    std::vector<double> count; // points per bin
};

// The bin of a phase in [0, 1) among `bins` equal bins; phases outside (and NaN) go to the
// nearest end, never through an out-of-range conversion.
int phase_bin(double phase, int bins);

phase_profile phase_profile_make(std::span<const double> phase, std::span<const double> value,
                                 int bins);

// A bin count that leaves some 15 points in a bin, between 20 and 200.
int profile_bins(std::size_t points);

// The scatter of single points about the curve: from differences of neighbours in phase, so
// that the eclipses themselves add little.
double point_noise(std::span<const double> phase, std::span<const double> value);

// The level outside the eclipses and which points lie outside both eclipses.
struct eclipse_split {
    double level;              // median of the points outside
    std::vector<bool> outside; // one per point
    std::vector<bool> bin_in_eclipse;
    double noise; // the scatter of single points (point_noise), which decided the bins
};

// Bins whose mean lies significantly below the level are in eclipse, with one bin either side
// for the ingress and egress.
eclipse_split eclipse_split_find(std::span<const double> phase, std::span<const double> value);

// The centre of the deepest dip: the centroid of the light lost in it, as a share of the light
// the points on either side show across it (a cubic in phase where they show more than a level),
// with its standard error from the scatter of the points and that baseline's uncertainty.
// Phases in orbits, the centre in [0, 1).
struct dip_centre {
    double phase;
    double error;
};
dip_centre deepest_dip(std::span<const double> phase, std::span<const double> value);

} // namespace dorvane::lab
