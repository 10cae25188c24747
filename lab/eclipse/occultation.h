// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/eclipse/limb_darkening.h"

namespace dorvane::lab {

// The light an opaque front disk hides of a limb-darkened back disk, as a fraction of the back
// disk's whole light (0: nothing hidden, 1: all of it), with its derivatives. Radii and the sky
// distance between the centres are in any one unit (the fit uses the separation).
//
// Exact in every regime, and continuous across their boundaries: apart, partial, the back disk
// hidden whole, the front disk wholly inside (annular, concentric included), the contact points
// d = |r_back − r_front| and d = r_back + r_front, equal radii. Either star may be the larger.
// The uniform law is the area of the lens; the others integrate the intensity over that lens by
// Green's theorem, which leaves one integral along the front disk's arc inside the back disk:
// elementary for the uniform and μ² terms, Gauss–Legendre (with the √ at the limb removed by a
// change of variable) for the μ and μ^α terms. Worst error against a direct integration over
// rings: see the tests (below 1e-9 of the back star's light).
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
