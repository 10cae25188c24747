// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Uncertainties from refits: of synthetic data drawn from the best fit and the noise, or of
// the best fit plus its own residuals shifted in time order.

#include "lab/fit/light_curve_fit.h"

namespace dorvane::lab {

void monte_carlo_errors(const observations& data, const fit_options& options, fit_result& fit);

// The best model plus its residuals shifted cyclically by a fraction (k + 1) / (shifts + 1) of
// the points, in time order: noise correlated in time stays correlated, and a slow wander lands
// on other parts of the orbit, which white-noise errors never show. Points without times (time
// bins) are taken in their own order, which is the order of time.
void residual_permutation_errors(const observations& data, const fit_options& options,
                                 fit_result& fit);

} // namespace dorvane::lab
