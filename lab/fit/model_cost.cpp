// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/model_cost.h"

#include <cmath>

namespace dorvane::lab {

namespace {

// Central-difference steps, in each parameter's own unit.
double step_of(int i) {
    switch (i) {
    case p_inclination:
        return 1e-5;
    case p_shift:
        return 1e-7;
    default:
        return 1e-6;
    }
}

bool enters_linearly(int i) {
    return i == p_fraction || i == p_scale || i == p_l3;
}

} // namespace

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
    model_parts parts;
    model_parts plus;
    model_parts minus;
    for (std::size_t i = begin_; i < end_; ++i) {
        const std::size_t row = i - begin_;
        const double w = weight_[i];
        const double phase = data_.phase[i];
        model_parts_at(p, setup_, harmonic, phase, parts);
        const double binary = p[p_fraction] * parts.seen1 + (1.0 - p[p_fraction]) * parts.seen2;
        const double value = p[p_scale] * ((1.0 - p[p_l3]) * binary + p[p_l3] * parts.h);
        residuals[row] = (value - data_.intensity[i]) * w;
        if (jacobians == nullptr) {
            continue;
        }
        for (int k = 0; k < param_count; ++k) {
            if (jacobians[k] == nullptr) {
                continue;
            }
            double d = 0.0;
            if (k == p_fraction) {
                d = p[p_scale] * (1.0 - p[p_l3]) * (parts.seen1 - parts.seen2);
            } else if (k == p_scale) {
                d = (1.0 - p[p_l3]) * binary + p[p_l3] * parts.h;
            } else if (k == p_l3) {
                d = p[p_scale] * (parts.h - binary);
            } else if (!enters_linearly(k)) {
                const double h = step_of(k);
                param_values q = p;
                q[k] = p[k] + h;
                model_parts_at(q, setup_, harmonic, phase, plus);
                q[k] = p[k] - h;
                model_parts_at(q, setup_, harmonic, phase, minus);
                d = (plus.value(p) - minus.value(p)) / (2.0 * h);
                // value() reads only fraction, l3 and scale, which these steps leave alone
            }
            jacobians[k][row] = d * w;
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
