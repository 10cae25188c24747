// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/span_cost.h"

#include "lab/fit/visible_gradient.h"

#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::lab {

bool span_cost::Evaluate(double const* const* parameters, double* residuals,
                         double** jacobians) const {
    const double r1 = parameters[p_radius1][0];
    const double r2 = parameters[p_radius2][0];
    const double fraction = parameters[p_fraction][0];
    const double inclination = parameters[p_inclination][0] * (std::numbers::pi / 180.0);
    const double shift_angle = (2.0 * std::numbers::pi) * parameters[p_shift][0];
    const double scale = parameters[p_scale][0];
    if (!(r1 + r2 < 1.0)) {
        return false;
    }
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
        residuals[row] = (scale * light - data.intensity[i]) * weight;
        if (jacobians == nullptr) {
            continue;
        }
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
            if (jacobians[k] != nullptr) {
                jacobians[k][row] = row_jacobian[k];
            }
        }
    }
    return true;
}

} // namespace dorvane::lab
