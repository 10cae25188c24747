// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/span_cost.h"

#include "lab/fit/visible_gradient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::lab {

bool span_cost::Evaluate(double const* const* parameters, double* residuals,
                         double** jacobians) const {
    std::array<double, windows_param_count> at{};
    for (int k = 0; k < windows_param_count; ++k) {
        at[k] = parameters[k][0];
    }
    if (!kept_ || at != kept_at_) {
        kept_valid_ = compute(at);
        kept_at_ = at;
        kept_ = true;
    }
    if (!kept_valid_) {
        return false;
    }
    std::copy(kept_residuals_.begin(), kept_residuals_.end(), residuals);
    if (jacobians != nullptr) {
        const std::size_t rows = end_ - begin_;
        for (int k = 0; k < windows_param_count; ++k) {
            if (jacobians[k] != nullptr) {
                const auto column = kept_jacobian_.begin() + static_cast<std::ptrdiff_t>(k * rows);
                std::copy(column, column + static_cast<std::ptrdiff_t>(rows), jacobians[k]);
            }
        }
    }
    return true;
}

bool span_cost::compute(const std::array<double, windows_param_count>& at) const {
    const double r1 = at[p_radius1];
    const double r2 = at[p_radius2];
    const double fraction = at[p_fraction];
    const double inclination = at[p_inclination] * (std::numbers::pi / 180.0);
    const double shift_angle = (2.0 * std::numbers::pi) * at[p_shift];
    const double scale = at[p_scale];
    if (!(r1 + r2 < 1.0)) {
        return false;
    }
    const std::size_t rows = end_ - begin_;
    kept_residuals_.resize(rows);
    kept_jacobian_.resize(rows * windows_param_count);
    const double cos_i = std::cos(inclination);
    const double sin_i = std::sin(inclination);
    const double sin_shift = std::sin(shift_angle);
    const double cos_shift = std::cos(shift_angle);
    const double reach = (r1 + r2) * (r1 + r2);
    const observations& data = *prepared_.data;
    for (std::size_t i = begin_; i < end_; ++i) {
        const std::size_t row = i - begin_;
        const double weight = prepared_.weight[i];
        // the angle of phase − shift
        const double s = prepared_.sin_w[i];
        const double c = prepared_.cos_w[i];
        const double sin_w = s * cos_shift - c * sin_shift;
        const double cos_w = c * cos_shift + s * sin_shift;
        const double y = cos_w * cos_i;
        const double d2 = sin_w * sin_w + y * y;
        double seen1 = 1.0;
        double seen2 = 1.0;
        std::array<double, 3> grad1{}; // of seen1 in radius1, radius2, d
        std::array<double, 3> grad2{};
        double dd_dinclination = 0.0; // of d
        double dd_dshift = 0.0;
        if (d2 < reach) {
            const double d = std::sqrt(d2);
            const visible_gradient seen = visible_with_gradient(r1, r2, d, cos_w < 0.0);
            seen1 = seen.seen.star1;
            seen2 = seen.seen.star2;
            grad1 = seen.star1;
            grad2 = seen.star2;
            if (d > 0.0) {
                // d = sqrt(sin²w + cos²w·cos²i), w = 2π·(phase − shift)
                dd_dinclination = -(cos_w * cos_w * cos_i * sin_i / d) * (std::numbers::pi / 180.0);
                dd_dshift = -(sin_w * cos_w * sin_i * sin_i / d) * (2.0 * std::numbers::pi);
            }
        }
        const double light = fraction * seen1 + (1.0 - fraction) * seen2;
        kept_residuals_[row] = (scale * light - data.intensity[i]) * weight;
        const double along = scale * weight;
        const double by_d = along * (fraction * grad1[2] + (1.0 - fraction) * grad2[2]);
        const std::array<double, windows_param_count> row_jacobian = {
            along * (fraction * grad1[0] + (1.0 - fraction) * grad2[0]),
            along * (fraction * grad1[1] + (1.0 - fraction) * grad2[1]),
            along * (seen1 - seen2),
            by_d * dd_dinclination,
            by_d * dd_dshift,
            light * weight,
        };
        for (int k = 0; k < windows_param_count; ++k) {
            kept_jacobian_[static_cast<std::size_t>(k) * rows + row] = row_jacobian[k];
        }
    }
    return true;
}

} // namespace dorvane::lab
