// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"

#include <cstddef>

namespace dorvane::lab {

// From this many points of a time series on, the fit sees them binned in time.
inline constexpr std::size_t time_binning_points = 100'000;

// The width in orbits of time bins for a fitted geometry: an eightieth of the ingress (first to
// second contact, or to mid-eclipse when the eclipses are partial), so that the model is
// straight across every bin; 0 when the geometry shows no eclipse.
double time_bin_width(const param_values& values);

// Fits points of a folded time series, in the order of their times: a first look on phase bins
// finds the ingress, then the fit runs on bins in time much shorter than it and speaks for the
// points. Long series cost time and memory in proportion to the bins, not to the points.
fit_result light_curve_fit_in_time_bins(const observations& points, const fit_options& options);

// The points as they are, or in time bins from time_binning_points on.
fit_result light_curve_fit_series(const observations& points, const fit_options& options);

} // namespace dorvane::lab
