// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace dorvane::lab {

// How a star's surface brightness falls from the centre of its disk to the limb, as a function
// of μ, the cosine of the angle between the line of sight and the surface normal
// (μ = √(1 − ρ²) at the fraction ρ of the radius from the centre). Intensities are relative to
// the centre's, I(1) = 1:
//   uniform    I(μ) = 1
//   linear     I(μ) = 1 − a(1 − μ)
//   quadratic  I(μ) = 1 − a(1 − μ) − b(1 − μ)²
//   power2     I(μ) = 1 − a(1 − μ^b)          (often written c = a, α = b)
// Coefficients a law does not use are ignored.
enum class limb_law { uniform, linear, quadratic, power2 };

struct limb_darkening {
    limb_law law = limb_law::uniform;
    double a = 0.0;
    double b = 0.0;
};

// I(μ) / I(1) for μ in [0, 1].
double limb_intensity(const limb_darkening& ld, double mu);

// The whole light of a disk relative to a uniform disk of its central intensity, F / (π R² I(1)),
// with its derivatives in a and b. 1 for the uniform law; 1 − a/3 − b/6 for the quadratic one.
struct disk_light {
    double value;
    double d_a;
    double d_b;
};
disk_light mean_intensity(const limb_darkening& ld);

// Why a law's coefficients are unusable, or an empty string when they are fine: every used
// coefficient finite, I(μ) ≥ 0 for all μ in [0, 1] (a disk with a negative ring is no star),
// and for power2 an exponent b > 0 (μ^b must fall to the limb, not blow up there).
std::string limb_darkening_problem(const limb_darkening& ld);

} // namespace dorvane::lab
