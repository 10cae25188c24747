// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/eclipse/limb_darkening.h"

namespace dorvane::lab {

// The light an opaque front disk hides of a limb-darkened back disk, as a fraction of the back
// disk's whole light (0: nothing hidden, 1: all of it), with its derivatives. Radii and the sky
// distance between the centres are in any one unit (the fit uses the separation).
//
// Every regime, continuous across their boundaries: apart, partial, the back disk hidden whole,
// the front disk wholly inside (annular, concentric included), the contact points
// d = |r_back − r_front| and d = r_back + r_front, equal radii, either disk the larger one.
// The intensity's integral over the lens becomes, by Green's theorem, one integral along the
// front disk's arc inside the back disk: in closed form for the uniform law (the lens's area),
// and by a fixed Gauss–Legendre rule for the μ, μ² and μ^α terms, in a variable that removes
// the square root at the back disk's limb (12 nodes; 80 in 5 pieces graded towards the limb for
// power-2). Against rings with exact arcs the error stays below 1e-9 of the back disk's light
// in the tests, and about 5e-11 at worst over thousands of random geometries.
//
// The derivatives in d and the radii come from the moving boundary (the light on the front
// disk's arc inside the back disk, times the speed of the arc), so they hold at the contacts
// too, where the lens's angles have infinite slope. d_a and d_b are in the law's coefficients;
// for the uniform law (and d_b for the linear one) they are 0.
//
// Preconditions: r_back > 0, r_front ≥ 0, d ≥ 0 (a negative d is taken as |d|), and coefficients
// that limb_darkening_problem accepts. Out-of-range input gives 0 hidden, never NaN.
struct occultation {
    double lost = 0.0;
    double d_distance = 0.0;
    double d_r_back = 0.0;
    double d_r_front = 0.0;
    double d_a = 0.0;
    double d_b = 0.0;
};

occultation occulted_light(double d, double r_back, double r_front, const limb_darkening& ld);

} // namespace dorvane::lab
