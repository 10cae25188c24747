// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <type_traits>

namespace dorvane {

// The chord angles one sweep carries from one position to the next (radians).
template <typename T> struct basic_chord_angles {
    T angle_large = T(0.0);
    T angle_small = T(0.0);
};
using chord_angles = basic_chord_angles<double>;

template <typename T> struct basic_disk_areas {
    T area_large;
    T area_small;
};
using disk_areas = basic_disk_areas<double>;

namespace detail {

// Equal values may share a result only where the number carries no derivatives: equal radii still
// move independently.
template <typename T> inline constexpr bool plain_number = std::is_floating_point_v<T>;

// Central angle of the chord of half-length h in a disk of radius r. Where h reaches the radius,
// or rounding leaves no room under the root, the chord is a diameter: half a turn.
template <typename T> T chord_angle(const T& r, const T& h, double pi_value) {
    using std::atan;
    using std::sqrt;
    const T radicand = r * r - h * h;
    if (!(radicand > 0.0)) {
        return T(pi_value);
    }
    return 2.0 * atan(h / sqrt(radicand));
}

} // namespace detail

// Visible areas of two uniform disks of radii r_large >= r_small > 0 whose centres lie d apart
// on the sky; only the farther disk loses area. Stores new chord angles into `angles` where the
// angle test passes and reuses the stored ones where it fails.
//
// For any number type with the usual arithmetic, comparisons, sqrt, atan and sin: double, or
// the dual numbers of automatic differentiation.
template <typename T>
basic_disk_areas<T> eclipse_areas(T r_large, T r_small, T d, bool large_in_front, double pi_value,
                                  basic_chord_angles<T>& angles) {
    using std::sin;
    using std::sqrt;
    const T rl2 = r_large * r_large;
    const T rs2 = r_small * r_small;
    T area_large = pi_value * rl2;
    T area_small = pi_value * rs2;

    // disks apart or touching from outside: nothing hidden
    if (!(d < r_large + r_small)) {
        return {area_large, area_small};
    }

    // smaller disk wholly inside the larger outline
    if (d < r_large - r_small) {
        if (large_in_front) {
            area_small = T(0.0);
        } else {
            area_large = area_large - area_small;
        }
        return {area_large, area_small};
    }

    // partial overlap, bounded by the common chord
    const T d2 = d * d;

    // coincident centres (or so close that d² vanishes): the nearer disk covers the farther one
    if (d2 == 0.0) {
        if (large_in_front) {
            area_small = T(0.0);
        } else {
            area_large = area_large - area_small;
        }
        return {area_large, area_small};
    }

    // K = d²h², factored so that near-coincident equal disks do not cancel to 0
    const T sum = r_large + r_small;
    const T diff = r_large - r_small;
    const T k = 0.25 * (sum * sum - d2) * (d2 - diff * diff);

    if (k >= 0.0 && k != r_large && k != r_small) {
        const T h = sqrt(k / d2);
        angles.angle_large = detail::chord_angle(r_large, h, pi_value);
        // equal disks share the angle; skipping the second atan saves time, not precision
        if (detail::plain_number<T> && r_small == r_large) {
            angles.angle_small = angles.angle_large;
        } else {
            angles.angle_small = detail::chord_angle(r_small, h, pi_value);
        }
    }
    const T alpha_l = angles.angle_large;
    const T alpha_s = angles.angle_small;

    const T sin_l = sin(alpha_l);
    const T sin_s = detail::plain_number<T> && alpha_s == alpha_l ? sin_l : sin(alpha_s);
    const T seg_l = (rl2 * (alpha_l - sin_l)) / 2.0;
    const T seg_s = (rs2 * (alpha_s - sin_s)) / 2.0;

    // chord runs between the two centres: the lens is both segments
    if (d > sqrt(rl2 - rs2)) {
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

// The windows' version is compiled once, in eclipse_areas.cpp.
extern template disk_areas eclipse_areas<double>(double, double, double, bool, double,
                                                 chord_angles&);

} // namespace dorvane
