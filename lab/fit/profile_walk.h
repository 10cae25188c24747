// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"

namespace dorvane::lab {

struct prepared_data;
struct solution;

// The covariance describes χ² near the best values as a paraboloid. Partial eclipses leave a long
// curved valley instead (the ratio of the radii trades against the surface brightnesses), and
// an edge-on orbit sits where the curve changes only with the square of the inclination: there
// the uncertainties come from the χ² surface itself, walked along the smaller radius, the
// fraction or the inclination, each at least what Δχ² = 1 and a third of what Δχ² = 9 reach.
// An alternative solution (alternative) is walked along the fraction alone, the coordinate that
// runs along the valley between the solutions: its smaller radius's walks added nothing to what
// its uncertainties cover, for a quarter of a partial eclipse's fit.
void profile_widen(const observations& data, const prepared_data& prepared,
                   const fit_options& options, const solution& solved, double variance,
                   fit_result& result, bool alternative = false);

} // namespace dorvane::lab
