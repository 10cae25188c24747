// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/plot_points.h"

#include <cmath>

namespace dorvane {

std::size_t computed_points(const curve_params& p, const light_curve_table& light_curve,
                            double max_flux, computed_points_buffer& out) {
    // without a positive maximum the curve cannot be normalised
    if (!(max_flux > 0.0)) {
        return 0;
    }
    const int n = position_count(p);
    std::size_t count = 0;
    for (int i = 1; i <= n; ++i) {
        // the product stays exact in integers; only the division rounds
        const double x = std::floor(static_cast<double>((i - 1) * 360) / p.points);
        const double y = (1.1 - light_curve[i] / max_flux) * 100.0;
        const plot_point point{static_cast<float>(x), static_cast<float>(y)};
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            continue;
        }
        out[count++] = point;
    }
    return count;
}

} // namespace dorvane
