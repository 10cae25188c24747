// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/eclipse_areas.h"

#include <cmath>
#include <numbers>

namespace dorvane {

// The light curve of the windows' model at any orbital phase, for fitting: exact π, the
// separation as the unit, and light normalised so that both whole disks give 1. That is the
// windows' normalisation by the brightest point whenever radius1 + radius2 < 1, because some
// phase then shows both disks whole. Star1 is the star eclipsed at phase 0 (plot x 270).
//
// Written for any number type with the usual arithmetic, comparisons and functions, so that a
// fit can take automatic derivatives through it.

// How much of each star's disk is seen, from 0 (hidden) to 1 (whole).
template <typename T> struct visible_fractions {
    T star1;
    T star2;
};

// At sky distance d between the centres (separations), below radius1 + radius2.
template <typename T>
visible_fractions<T> visible_at_distance(const T& radius1, const T& radius2, const T& d,
                                         bool star1_in_front) {
    constexpr double pi = std::numbers::pi;
    // the larger star first, as the geometry wants; equal radii make star2 the larger one
    const bool star1_larger = radius1 > radius2;
    const T& r_large = star1_larger ? radius1 : radius2;
    const T& r_small = star1_larger ? radius2 : radius1;
    basic_chord_angles<T> angles{};
    const basic_disk_areas<T> areas =
        eclipse_areas(r_large, r_small, d, star1_larger == star1_in_front, pi, angles);
    const T large = areas.area_large / (pi * (r_large * r_large));
    const T small = areas.area_small / (pi * (r_small * r_small));
    return star1_larger ? visible_fractions<T>{large, small} : visible_fractions<T>{small, large};
}

// Star1 seen from star2 at orbital angle φ = 2π·phase − π/2: the sky offset is
// (cos φ, sin φ·cos i) = (sin w, −cos w·cos i) with w = 2π·phase, and star1 is the nearer star
// where sin φ > 0, that is where cos w < 0. Takes sin w and cos w, so that a caller with many
// phases and one shift can find them by the angle-sum rule instead of a sine and a cosine each.
template <typename T>
visible_fractions<T> visible_at_angle(const T& radius1, const T& radius2, const T& cos_inclination,
                                      const T& sin_w, const T& cos_w) {
    using std::sqrt;
    const T y = cos_w * cos_inclination;
    const T d2 = sin_w * sin_w + y * y;
    const T r_sum = radius1 + radius2;
    if (!(d2 < r_sum * r_sum)) {
        return {T(1.0), T(1.0)}; // out of eclipse
    }
    return visible_at_distance(radius1, radius2, T(sqrt(d2)), cos_w < 0.0);
}

// cos_inclination is the cosine of the inclination; phase is in orbits.
template <typename T>
visible_fractions<T> visible_at_phase(const T& radius1, const T& radius2, const T& cos_inclination,
                                      const T& phase) {
    using std::cos;
    using std::sin;
    const T w = (2.0 * std::numbers::pi) * phase;
    return visible_at_angle(radius1, radius2, cos_inclination, T(sin(w)), T(cos(w)));
}

// Normalised intensity: fraction is star1's share of the light, lum1 / (lum1 + lum2).
template <typename T>
T phase_intensity(const T& radius1, const T& radius2, const T& fraction, const T& cos_inclination,
                  const T& phase) {
    const visible_fractions<T> seen = visible_at_phase(radius1, radius2, cos_inclination, phase);
    return fraction * seen.star1 + (1.0 - fraction) * seen.star2;
}

} // namespace dorvane
