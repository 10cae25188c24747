// SPDX-License-Identifier: GPL-3.0-or-later
// The sweep on eight arbitrary doubles: nothing written past its positions, and every point
// the redraw would hand to the painter has finite coordinates.
#include "model/light_curve.h"
#include "model/plot_points.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace dorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    double v[8] = {0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80, 100};
    std::memcpy(v, data, std::min(size, sizeof v));
    const curve_params p{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};

    constexpr double sentinel = -7.25;
    light_curve_table table;
    table.fill(sentinel);
    const double max_flux = light_curve_compute(p, 3.14159265, table);
    const int n = position_count(p);
    if (n < 0 || n > max_positions || table[0] != sentinel || std::isnan(max_flux)) {
        std::abort();
    }
    for (int i = n + 1; i < light_curve_entries; ++i) {
        if (table[i] != sentinel) {
            std::abort();
        }
    }
    computed_points_buffer points;
    const std::size_t count = computed_points(p, table, max_flux, points);
    if (count > static_cast<std::size_t>(n)) {
        std::abort();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            std::abort();
        }
    }
    return 0;
}
