// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/fit_params.h"
#include "lab/fit/observations.h"

#include <random>

namespace dorvane::lab::testing {

// The recovery case: a detached pair with a deep and a shallow eclipse.
inline constexpr param_values truth = {0.15, 0.25, 0.7, 86.0, 0.003, 1.0};
inline constexpr param_values poor_start = {0.3, 0.3, 0.5, 80.0, 0.0, 1.0};
inline constexpr double noise = 0.002;
inline constexpr int point_count = 1001;

// Evenly spaced phases over one orbit, the model of p plus Gaussian noise.
inline observations synthetic(const param_values& p, double sigma, std::mt19937_64& random,
                              int count = point_count) {
    std::normal_distribution<double> gauss(0.0, sigma);
    observations data;
    for (int i = 0; i < count; ++i) {
        const double phase = static_cast<double>(i) / count;
        data.phase.push_back(phase);
        data.intensity.push_back(model_intensity(p, phase) + gauss(random));
    }
    return data;
}

} // namespace dorvane::lab::testing
