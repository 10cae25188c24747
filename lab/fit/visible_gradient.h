// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/phase_intensity.h"

#include <array>

namespace dorvane::lab {

// The visible fractions of visible_at_distance and their derivatives in radius1, radius2 and
// d, for fitting. The values come from the one eclipse geometry; the derivatives are those of
// the lens between two circles: it grows by the length of each circle's arc inside the other
// as that radius grows, and shrinks by the chord's length as the centres part.
struct visible_gradient {
    visible_fractions<double> seen;
    std::array<double, 3> star1; // ∂/∂radius1, ∂/∂radius2, ∂/∂d of seen.star1
    std::array<double, 3> star2;
};

visible_gradient visible_with_gradient(double radius1, double radius2, double d,
                                       bool star1_in_front);

} // namespace dorvane::lab
