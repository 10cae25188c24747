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

// Typical values for a sun-like star (Teff 5750 K, log g 4.5, solar metallicity) in a broad
// optical band such as Kepler's: linear and quadratic after Sing (2010, A&A 510, A21),
// power-2 after Maxted (2018, A&A 616, A39).
ld_coefficients ld_defaults(limb_law law);

} // namespace dorvane::lab
