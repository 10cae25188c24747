// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/light_curve.h"

#include "model/eclipse_areas.h"

#include <array>
#include <cfloat>
#include <cmath>

namespace dorvane {

namespace {

// A radius whose square vanishes gives 0/0 in the flux; one whose square comes near the top of
// the range overflows the disk area or (r1 + r2)².
bool radius_in_domain(double r) {
    const double r2 = r * r;
    return r > 0.0 && r2 > 0.0 && r2 < DBL_MAX / 4.0;
}

bool in_domain(const curve_params& p) {
    return p.mass1 > 0.0 && std::isfinite(p.mass1) && p.mass2 > 0.0 && std::isfinite(p.mass2) &&
           radius_in_domain(p.radius1) && radius_in_domain(p.radius2) && std::isfinite(p.lum1) &&
           std::isfinite(p.lum2) && std::isfinite(p.inclination) && std::isfinite(p.points) &&
           p.points < light_curve_entries;
}

// Division by a value fixed for the whole sweep. A power of two has an exact reciprocal, and
// multiplying by it rounds exactly as dividing would, at a fraction of the cost.
class fixed_divisor {
public:
    explicit fixed_divisor(double divisor) : divisor_(divisor), reciprocal_(1.0 / divisor) {
        int exponent = 0;
        exact_ = std::frexp(divisor, &exponent) == 0.5 && std::isnormal(reciprocal_);
    }
    double divide(double x) const { return exact_ ? x * reciprocal_ : x / divisor_; }

private:
    double divisor_;
    double reciprocal_;
    bool exact_ = false;
};

} // namespace

int position_count(const curve_params& p) {
    if (!in_domain(p) || !(p.points >= 1.0)) {
        return 0;
    }
    return static_cast<int>(p.points);
}

double light_curve_compute(const curve_params& p, double pi_value, light_curve_table& light_curve) {
    const int n = position_count(p);
    if (n == 0) {
        return 0.0;
    }

    // the larger star (by radius) is the reference; equal radii make star2 the larger one
    const bool star1_larger = p.radius1 > p.radius2;
    const double m_large = star1_larger ? p.mass1 : p.mass2;
    const double m_small = star1_larger ? p.mass2 : p.mass1;
    const double r_large = star1_larger ? p.radius1 : p.radius2;
    const double r_small = star1_larger ? p.radius2 : p.radius1;
    const double lum_large = star1_larger ? p.lum1 : p.lum2;
    const double lum_small = star1_larger ? p.lum2 : p.lum1;
    const double theta0 = star1_larger ? pi_value : 0.0;

    const double q = m_small / m_large;
    const double a = 1.0;
    const double incl = (p.inclination * pi_value) / 180.0;
    const double points = p.points;

    // loop invariants, each evaluated exactly as it would be inside the loop
    const double sky_y = a * std::cos(incl);
    const double sky_z = a * std::sin(incl);
    const fixed_divisor large_denominator((1.0 / q) + 1.0);
    const fixed_divisor small_denominator(1.0 + q);
    const double rl2 = r_large * r_large;
    const double rs2 = r_small * r_small;
    const fixed_divisor rl2_divisor(rl2);
    const fixed_divisor rs2_divisor(rs2);
    const double four_pi = 4.0 * pi_value;
    const double r_sum = r_large + r_small;

    // whole disks: the flux of every position without overlap
    const double no_eclipse_flux = (rl2_divisor.divide(lum_large * (pi_value * rl2)) +
                                    rs2_divisor.divide(lum_small * (pi_value * rs2))) /
                                   four_pi;

    // Geometry first, areas second: the eclipse pass then starts each position from a known
    // distance, and its long chains of roots and arctangents overlap from one position to the next.
    std::array<double, light_curve_entries> distance;
    std::array<bool, light_curve_entries> large_in_front;
    for (int i = 1; i <= n; ++i) {
        const double theta = theta0 + (static_cast<double>((i - 1) * 2) * pi_value) / points;
        const double sin_theta = std::sin(theta);
        const double x = a * std::cos(theta);
        const double y = sky_y * sin_theta;
        const double z = sky_z * sin_theta;

        const double x_large = large_denominator.divide(-1.0 * x);
        const double y_large = large_denominator.divide(-1.0 * y);
        const double x_small = small_denominator.divide(x);
        const double y_small = small_denominator.divide(y);

        const double dx = x_small - x_large;
        const double dy = y_small - y_large;
        distance[i] = std::sqrt(dx * dx + dy * dy);
        const double z_large = large_denominator.divide(-1.0 * z);
        const double z_small = small_denominator.divide(z);
        large_in_front[i] = z_large > z_small;
    }

    double max_flux = 0.0;
    chord_angles angles{};
    for (int i = 1; i <= n; ++i) {
        const double d = distance[i];
        double flux = no_eclipse_flux;
        if (d < r_sum) {
            const disk_areas areas =
                eclipse_areas(r_large, r_small, d, large_in_front[i], pi_value, angles);
            flux = (rl2_divisor.divide(lum_large * areas.area_large) +
                    rs2_divisor.divide(lum_small * areas.area_small)) /
                   four_pi;
        }
        light_curve[i] = flux;
        if (max_flux < flux) {
            max_flux = flux;
        }
    }
    return max_flux;
}

} // namespace dorvane
