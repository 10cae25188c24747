// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/eclipse/limb_darkening.h"

#include <cmath>
#include <sstream>

namespace dorvane::lab {

double limb_intensity(const limb_darkening& ld, double mu) {
    const double x = 1.0 - mu;
    switch (ld.law) {
    case limb_law::uniform:
        return 1.0;
    case limb_law::linear:
        return 1.0 - ld.a * x;
    case limb_law::quadratic:
        return 1.0 - ld.a * x - ld.b * x * x;
    case limb_law::power2:
        return 1.0 - ld.a * (1.0 - std::pow(mu, ld.b));
    }
    return 1.0;
}

// The mean over the disk is 2∫₀¹ I(μ) μ dμ, since ρ dρ = −μ dμ.
disk_light mean_intensity(const limb_darkening& ld) {
    switch (ld.law) {
    case limb_law::uniform:
        return {1.0, 0.0, 0.0};
    case limb_law::linear:
        return {1.0 - ld.a / 3.0, -1.0 / 3.0, 0.0};
    case limb_law::quadratic:
        return {1.0 - ld.a / 3.0 - ld.b / 6.0, -1.0 / 3.0, -1.0 / 6.0};
    case limb_law::power2: {
        const double s = ld.b + 2.0;
        return {1.0 - ld.a * ld.b / s, -ld.b / s, -2.0 * ld.a / (s * s)};
    }
    }
    return {1.0, 0.0, 0.0};
}

namespace {

std::string text(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

} // namespace

std::string limb_darkening_problem(const limb_darkening& ld) {
    const bool uses_b = ld.law == limb_law::quadratic || ld.law == limb_law::power2;
    if (ld.law == limb_law::uniform) {
        return {};
    }
    if (!std::isfinite(ld.a) || (uses_b && !std::isfinite(ld.b))) {
        return "limb-darkening coefficients must be finite numbers";
    }
    switch (ld.law) {
    case limb_law::uniform:
        break;
    case limb_law::linear:
        // I is linear in μ: its least value is at the limb, 1 − a
        if (ld.a > 1.0) {
            return "linear limb darkening a = " + text(ld.a) +
                   " makes the limb's intensity negative (needs a <= 1)";
        }
        break;
    case limb_law::quadratic: {
        // with x = 1 − μ in [0, 1], I = 1 − a x − b x²: the limb, x = 1, and for b < 0 the
        // vertex x = −a / 2b, where I = 1 + a² / 4b
        const double vertex = ld.b < 0.0 ? -ld.a / (2.0 * ld.b) : -1.0;
        const bool negative_limb = ld.a + ld.b > 1.0;
        const bool negative_inside =
            vertex > 0.0 && vertex < 1.0 && 1.0 + ld.a * ld.a / (4.0 * ld.b) < 0.0;
        if (negative_limb || negative_inside) {
            return "quadratic limb darkening a = " + text(ld.a) + ", b = " + text(ld.b) +
                   " makes the intensity negative somewhere on the disk (needs a + b <= 1, "
                   "and a*a <= -4b where b < 0 and 0 < -a/(2b) < 1)";
        }
        break;
    }
    case limb_law::power2:
        if (!(ld.b > 0.0 && ld.b <= 20.0)) {
            return "power-2 limb darkening exponent b = " + text(ld.b) +
                   " is out of range (needs 0 < b <= 20)";
        }
        if (ld.a > 1.0) {
            return "power-2 limb darkening a = " + text(ld.a) +
                   " makes the limb's intensity negative (needs a <= 1)";
        }
        break;
    }
    return {};
}

} // namespace dorvane::lab
