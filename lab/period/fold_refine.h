// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

// The period refined against the folded series' own curve: the search's step from a peak on its
// grid to a period and epoch with uncertainties. Internal to the period search.
namespace dorvane::lab::period_internal {

// A curve of the folded series: bin means, empty bins filled from their neighbours, lightly
// smoothed, read between bin centres by straight lines.
class phase_template {
public:
    phase_template(std::span<const double> phase, std::span<const double> value, int bins);

    // value and slope (per orbit) at a phase in [0, 1)
    std::pair<double, double> at(double phase) const {
        // a phase outside [0, 1) (NaN included) reads the curve at 0
        const double x = phase >= 0.0 && phase < 1.0 ? phase * bins_ - 0.5 : -0.5;
        const double left = std::floor(x);
        const double u = x - left;
        const int b = static_cast<int>(left);
        const double a = curve_[index(b)];
        const double c = curve_[index(b + 1)];
        return {a + (c - a) * u, (c - a) * bins_};
    }

private:
    std::size_t index(int b) const {
        return static_cast<std::size_t>(((b % bins_) + bins_) % bins_);
    }

    int bins_;
    std::vector<double> curve_;
};

struct refined {
    double period;
    double period_error;
    double epoch;
    double epoch_error;
};

// Least squares for period and epoch against the folded series' own mean curve: each round
// folds with the current values, takes the curve, and moves both along its slopes; the
// covariance of that fit, scaled by the scatter about the curve, gives the uncertainties.
refined refine(const time_series& series, double period);

} // namespace dorvane::lab::period_internal
