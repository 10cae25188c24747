// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::lab {

// How a star's surface brightness falls from the centre (mu = 1) to the limb (mu = 0), with
// two coefficients a and b (the second unused by the one-coefficient laws):
//   uniform    I = 1
//   linear     I = 1 − a (1 − mu)
//   quadratic  I = 1 − a (1 − mu) − b (1 − mu)²
//   power-2    I = 1 − a (1 − mu^b)
enum class ld_law { uniform, linear, quadratic, power2 };

std::optional<ld_law> ld_law_find(std::string_view name);
std::string_view ld_law_name(ld_law law);

struct ld_coefficients {
    double a;
    double b;
};

// Typical values for a sun-like star (Teff 5750 K, log g 4.5, solar metallicity) in a broad
// optical band such as Kepler's: linear and quadratic after Sing (2010, A&A 510, A21),
// power-2 after Maxted (2018, A&A 616, A39).
ld_coefficients ld_defaults(ld_law law);

// Empty when the law with these coefficients keeps the intensity at or above 0 over the whole
// disk (and, for power-2, the exponent above 0); else why not, in words.
std::string ld_check(ld_law law, double a, double b);

// The intensity at mu, relative to the centre's.
double ld_intensity(ld_law law, double a, double b, double mu);

// The light of the whole disk over that of a uniform disk as bright as its centre.
double ld_disk_light(ld_law law, double a, double b);

// The share of the back star's light hidden by a front disk at sky distance d (all lengths in
// the same unit): 0 when apart, 1 when the front disk covers the back one.
double ld_hidden_share(ld_law law, double a, double b, double r_back, double r_front, double d);

} // namespace dorvane::lab
