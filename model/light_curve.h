// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace dorvane {

// The eight parameters, in the order of the fields Text1 to Text8.
struct curve_params {
    double mass1;
    double mass2;
    double radius1;
    double radius2;
    double lum1;
    double lum2;
    double inclination; // degrees, 90 = edge-on
    double points;      // positions per orbit, need not be whole
};

inline constexpr int light_curve_entries = 361;
inline constexpr int max_positions = light_curve_entries - 1;

// Entry i (1..N) is the flux at position i; entry 0 is never written.
using light_curve_table = std::array<double, light_curve_entries>;

// Number of positions a sweep computes for p: the whole part of points, or 0 when the
// parameters lie outside the model's domain.
int position_count(const curve_params& p);

// Computes entries 1..N of light_curve and returns max_flux (0 when no flux is above 0).
double light_curve_compute(const curve_params& p, double pi_value, light_curve_table& light_curve);

} // namespace dorvane
