// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/visible_gradient.h"

#include <cmath>
#include <numbers>

namespace dorvane::lab {

visible_gradient visible_with_gradient(double radius1, double radius2, double d,
                                       bool star1_in_front) {
    constexpr double pi = std::numbers::pi;
    const bool star1_larger = radius1 > radius2;
    const double rl = star1_larger ? radius1 : radius2;
    const double rs = star1_larger ? radius2 : radius1;
    const bool large_in_front = star1_larger == star1_in_front;
    chord_angles angles{};
    const disk_areas areas = eclipse_areas(rl, rs, d, large_in_front, pi, angles);
    const double whole_l = pi * (rl * rl);
    const double whole_s = pi * (rs * rs);

    // derivatives of the larger and the smaller star's fraction in (rl, rs, d)
    std::array<double, 3> grad_l{};
    std::array<double, 3> grad_s{};
    const bool apart = !(d < rl + rs);
    const bool inside = d < rl - rs || d * d == 0.0;
    if (apart) {
        // nothing hidden: no derivative
    } else if (inside) {
        // the smaller disk hidden whole (fraction 0), or its whole area off the larger one
        if (!large_in_front) {
            grad_l = {2.0 * rs * rs / (rl * rl * rl), -2.0 * rs / (rl * rl), 0.0};
        }
    } else {
        // partial overlap: the lens L; the star behind sees 1 − L / (π R²)
        const double lens =
            large_in_front ? whole_s - areas.area_small : whole_l - areas.area_large;
        // half the common chord, from d² h² = ((rl + rs)² − d²)(d² − (rl − rs)²) / 4
        const double d2 = d * d;
        const double k = 0.25 * ((rl + rs) * (rl + rs) - d2) * (d2 - (rl - rs) * (rl - rs));
        const double half_chord = k > 0.0 ? std::sqrt(k / d2) : 0.0;
        // the smaller circle's arc inside the larger one is the long way round when both
        // centres lie on the same side of the chord
        const double arc_s =
            d > std::sqrt(rl * rl - rs * rs) ? angles.angle_small : 2.0 * pi - angles.angle_small;
        const std::array<double, 3> grad_lens = {rl * angles.angle_large, rs * arc_s,
                                                 -2.0 * half_chord};
        const double behind_r = large_in_front ? rs : rl;
        const double behind_whole = large_in_front ? whole_s : whole_l;
        std::array<double, 3>& grad = large_in_front ? grad_s : grad_l;
        for (int k = 0; k < 3; ++k) {
            grad[k] = -grad_lens[k] / behind_whole;
        }
        // the disk behind grows too: its own radius also divides the lens
        grad[large_in_front ? 1 : 0] += 2.0 * lens / (behind_whole * behind_r);
    }

    visible_gradient out;
    const double large = areas.area_large / whole_l;
    const double small = areas.area_small / whole_s;
    // back from (larger, smaller) to (star1, star2)
    const auto to_stars = [star1_larger](const std::array<double, 3>& g) {
        return star1_larger ? g : std::array<double, 3>{g[1], g[0], g[2]};
    };
    if (star1_larger) {
        out.seen = {large, small};
        out.star1 = to_stars(grad_l);
        out.star2 = to_stars(grad_s);
    } else {
        out.seen = {small, large};
        out.star1 = to_stars(grad_s);
        out.star2 = to_stars(grad_l);
    }
    return out;
}

} // namespace dorvane::lab
