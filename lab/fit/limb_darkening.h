// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/eclipse/limb_darkening.h"

#include <optional>
#include <string_view>

namespace dorvane::lab {

// The fit's side of limb darkening: the laws' names on the command line and the coefficients a
// fit starts from. The laws themselves, their intensities and the light they lose in an eclipse
// are lab/eclipse's.

std::optional<limb_law> ld_law_find(std::string_view name);
std::string_view ld_law_name(limb_law law);

struct ld_coefficients {
    double a;
    double b;
};

// Typical values for a sun-like star (Teff 5750 K, log g 4.5, solar metallicity) in the Kepler
// band. Power-2: Claret & Southworth (2022, A&A 664, A128; CDS J/A+A/664/A128, table1, ATLAS,
// row log g 4.50, Teff 5750, [M/H] 0.0, 2 km/s: gK 0.7461, hK 0.6723), i.e. h1 = 1 - c(1 -
// 2^-alpha) = 0.722, h2 = c 2^-alpha = 0.468 in Maxted's (2018, A&A 616, A39) terms. Linear
// 0.60 and quadratic 0.40, 0.26 are the rounded values of the Kepler-band tables for such a
// star (Sing 2010, A&A 510, A21); least-squares fits of the power-2 profile above over 100
// even mu give 0.62 and 0.43, 0.25, so the three laws describe nearly the same star.
ld_coefficients ld_defaults(limb_law law);

} // namespace dorvane::lab
