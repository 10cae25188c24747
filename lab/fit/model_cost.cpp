// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/model_cost.h"

#include <cmath>

namespace dorvane::lab {

model_cost::model_cost(const observations& data, const std::vector<double>& weight,
                       const model_setup& setup, std::size_t begin, std::size_t end)
    : data_(data), weight_(weight), setup_(setup), begin_(begin), end_(end) {
    set_num_residuals(static_cast<int>(end - begin));
    mutable_parameter_block_sizes()->assign(param_count, 1);
    if (setup.harmonics > 0) {
        mutable_parameter_block_sizes()->push_back(2 * setup.harmonics);
    }
}

bool model_params_valid(const param_values& p, limb_law law) {
    const double e = std::hypot(p[p_e_cos_w], p[p_e_sin_w]);
    if (!(p[p_radius1] + p[p_radius2] < 1.0 - e)) {
        return false;
    }
    return law == limb_law::uniform ||
           (limb_darkening_problem({law, p[p_ld1_a], p[p_ld1_b]}).empty() &&
            limb_darkening_problem({law, p[p_ld2_a], p[p_ld2_b]}).empty());
}

bool model_cost::Evaluate(double const* const* parameters, double* residuals,
                          double** jacobians) const {
    param_values p{};
    for (int i = 0; i < param_count; ++i) {
        p[i] = parameters[i][0];
    }
    const std::size_t terms = 2 * static_cast<std::size_t>(setup_.harmonics);
    const std::span<const double> harmonic(terms > 0 ? parameters[param_count] : nullptr, terms);
    if (!model_params_valid(p, setup_.law)) {
        return false;
    }
    const model_curve curve(p, setup_, harmonic);
    const bool gradient = jacobians != nullptr;
    model_parts parts;
    for (std::size_t i = begin_; i < end_; ++i) {
        const std::size_t row = i - begin_;
        const double w = weight_[i];
        curve.parts(data_.phase[i], parts, gradient);
        residuals[row] = (parts.value(p) - data_.intensity[i]) * w;
        if (!gradient) {
            continue;
        }
        for (int k = 0; k < param_count; ++k) {
            if (jacobians[k] != nullptr) {
                jacobians[k][row] = parts.gradient[k] * w;
            }
        }
        if (terms > 0 && jacobians[param_count] != nullptr) {
            for (std::size_t j = 0; j < terms; ++j) {
                jacobians[param_count][row * terms + j] = p[p_scale] * parts.by_harmonic[j] * w;
            }
        }
    }
    return true;
}

} // namespace dorvane::lab
