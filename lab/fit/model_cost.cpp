// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/model_cost.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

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
    const std::size_t terms = 2 * static_cast<std::size_t>(setup_.harmonics);
    std::vector<double> at(param_count + terms);
    for (int i = 0; i < param_count; ++i) {
        at[static_cast<std::size_t>(i)] = parameters[i][0];
    }
    for (std::size_t j = 0; j < terms; ++j) {
        at[param_count + j] = parameters[param_count][j];
    }
    const bool gradient = jacobians != nullptr;
    if (at != kept_at_ || (gradient && !kept_gradient_)) {
        kept_valid_ = compute(at, gradient);
        kept_gradient_ = gradient;
        kept_at_ = std::move(at);
    }
    if (!kept_valid_) {
        return false;
    }
    std::copy(kept_residuals_.begin(), kept_residuals_.end(), residuals);
    if (!gradient) {
        return true;
    }
    const std::size_t rows = end_ - begin_;
    for (int k = 0; k < param_count; ++k) {
        if (jacobians[k] != nullptr) {
            const auto column = kept_jacobian_.begin() + static_cast<std::ptrdiff_t>(k * rows);
            std::copy(column, column + static_cast<std::ptrdiff_t>(rows), jacobians[k]);
        }
    }
    if (terms > 0 && jacobians[param_count] != nullptr) {
        std::copy(kept_harmonic_jacobian_.begin(), kept_harmonic_jacobian_.end(),
                  jacobians[param_count]);
    }
    return true;
}

bool model_cost::compute(const std::vector<double>& at, bool gradient) const {
    param_values p{};
    std::copy(at.begin(), at.begin() + param_count, p.begin());
    const std::size_t terms = at.size() - param_count;
    const std::span<const double> harmonic(terms > 0 ? at.data() + param_count : nullptr, terms);
    if (!model_params_valid(p, setup_.law)) {
        return false;
    }
    const std::size_t rows = end_ - begin_;
    kept_residuals_.resize(rows);
    if (gradient) {
        kept_jacobian_.resize(rows * param_count);
        kept_harmonic_jacobian_.resize(rows * terms);
    }
    const model_curve curve(p, setup_, harmonic);
    model_parts parts;
    for (std::size_t i = begin_; i < end_; ++i) {
        const std::size_t row = i - begin_;
        const double w = weight_[i];
        curve.parts(data_.phase[i], parts, gradient);
        kept_residuals_[row] = (parts.value(p) - data_.intensity[i]) * w;
        if (!gradient) {
            continue;
        }
        for (int k = 0; k < param_count; ++k) {
            kept_jacobian_[static_cast<std::size_t>(k) * rows + row] = parts.gradient[k] * w;
        }
        for (std::size_t j = 0; j < terms; ++j) {
            kept_harmonic_jacobian_[row * terms + j] = p[p_scale] * parts.by_harmonic[j] * w;
        }
    }
    return true;
}

} // namespace dorvane::lab
