// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/light_curve.h"

#include <array>
#include <cstddef>

namespace dorvane {

// A point in plot coordinates: x in degrees 0..360, y = 100 * (1.1 - intensity), downward.
struct plot_point {
    float x;
    float y;
};

using computed_points_buffer = std::array<plot_point, max_positions>;

// The black points of one computation in drawing order, written to out; returns how many.
// None when max_flux is not above 0; points whose coordinates are not finite are left out.
std::size_t computed_points(const curve_params& p, const light_curve_table& light_curve,
                            double max_flux, computed_points_buffer& out);

} // namespace dorvane
