#include "model/eclipse_areas.h"

#include <cmath>

namespace dorvane {

namespace {

// Central angle of the chord of half-length h in a disk of radius r. Where h reaches the radius,
// or rounding leaves no room under the root, the chord is a diameter: half a turn.
double chord_angle(double r, double h, double pi_value) {
    const double radicand = r * r - h * h;
    if (!(radicand > 0.0)) {
        return pi_value;
    }
    return 2.0 * std::atan(h / std::sqrt(radicand));
}

} // namespace

disk_areas eclipse_areas(double r_large, double r_small, double d, bool large_in_front,
                         double pi_value, chord_angles& angles) {
    const double rl2 = r_large * r_large;
    const double rs2 = r_small * r_small;
    double area_large = pi_value * rl2;
    double area_small = pi_value * rs2;

    // disks apart or touching from outside: nothing hidden
    if (!(d < r_large + r_small)) {
        return {area_large, area_small};
    }

    // smaller disk wholly inside the larger outline
    if (d < r_large - r_small) {
        if (large_in_front) {
            area_small = 0.0;
        } else {
            area_large = area_large - area_small;
        }
        return {area_large, area_small};
    }

    // partial overlap, bounded by the common chord
    const double d2 = d * d;

    // coincident centres (or so close that d² vanishes): the nearer disk covers the farther one
    if (d2 == 0.0) {
        if (large_in_front) {
            area_small = 0.0;
        } else {
            area_large = area_large - area_small;
        }
        return {area_large, area_small};
    }

    // K = d²h², factored so that near-coincident equal disks do not cancel to 0
    const double sum = r_large + r_small;
    const double diff = r_large - r_small;
    const double k = 0.25 * (sum * sum - d2) * (d2 - diff * diff);

    if (k >= 0.0 && k != r_large && k != r_small) {
        const double h = std::sqrt(k / d2);
        angles.angle_large = chord_angle(r_large, h, pi_value);
        // equal disks share the angle; skipping the second atan saves time, not precision
        angles.angle_small =
            r_small == r_large ? angles.angle_large : chord_angle(r_small, h, pi_value);
    }
    const double alpha_l = angles.angle_large;
    const double alpha_s = angles.angle_small;

    const double sin_l = std::sin(alpha_l);
    const double sin_s = alpha_s == alpha_l ? sin_l : std::sin(alpha_s);
    const double seg_l = (rl2 * (alpha_l - sin_l)) / 2.0;
    const double seg_s = (rs2 * (alpha_s - sin_s)) / 2.0;

    // chord runs between the two centres: the lens is both segments
    if (d > std::sqrt(rl2 - rs2)) {
        if (large_in_front) {
            area_small = (area_small - seg_l) - seg_s;
        } else {
            area_large = (area_large - seg_l) - seg_s;
        }
        return {area_large, area_small};
    }

    // both centres on the same side of the chord: the lens is most of the smaller disk
    if (large_in_front) {
        area_small = seg_s - seg_l;
    } else {
        area_large = ((area_large - area_small) + seg_s) - seg_l;
    }
    return {area_large, area_small};
}

} // namespace dorvane
