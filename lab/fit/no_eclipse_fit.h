// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/observations.h"
#include "lab/fit/trend.h"

#include <cstddef>
#include <span>
#include <vector>

namespace dorvane::lab {

// The best the light does without an eclipse: the model's level, times its harmonics in phase
// (1 + Σ_{k≤K} a_k cos 2πk(φ − shift) + b_k sin 2πk(φ − shift), as the model has them) and its
// trend in time when it has them, fitted by weighted least squares. Whether the data show an
// eclipse is whether the whole model beats this by more than noise would allow: a constant
// alone would lose to the harmonics or the trend on light that merely varies.
struct no_eclipse_fit {
    double chi2 = 0.0;                     // weighted, like the fit's
    double level = 0.0;                    // the scale: the first stretch's level
    double level_variance = 0.0;           // in units of the points' variance
    std::vector<double> harmonic;          // a_1, b_1, a_2, b_2, ...
    std::vector<double> harmonic_variance; // each in units of the points' variance
    std::size_t terms = 0;                 // the coefficients fitted
};

// `weight` is 1/σ of each point (all 1 without errors); `trend` null for none; `shift` the
// phase the harmonics count from (the fitted one, so that their coefficients are the model's;
// χ² does not depend on it). The trend and the harmonics multiply, so with both the fit is
// Gauss–Newton from the trend alone, each step kept only while it lowers χ² (the variances are
// those of the last linearisation).
no_eclipse_fit fit_without_eclipse(const observations& data, std::span<const double> weight,
                                   int harmonics, const trend_basis* trend, double shift);

} // namespace dorvane::lab
