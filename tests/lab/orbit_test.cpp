// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/eclipse/orbit.h"
#include "model/phase_intensity.h"

#include <ceres/jet.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace dorvane::lab {
namespace {

constexpr double pi = std::numbers::pi;

TEST(EccentricOrbit, CircularIsTheWindowsModelBitForBit) {
    const double radius1 = 0.23;
    const double radius2 = 0.17;
    const double cos_i = std::cos(84.0 * pi / 180.0);
    const eccentric_orbit<double> orbit(0.0, 0.0, cos_i);
    for (int i = -500; i <= 1500; ++i) {
        const double phase = i / 1000.0 + 1e-4;
        SCOPED_TRACE(phase);
        const visible_fractions<double> want = visible_at_phase(radius1, radius2, cos_i, phase);
        const orbit_position<double> at = orbit.at(phase);
        visible_fractions<double> got{1.0, 1.0};
        if (at.sky_distance < radius1 + radius2) {
            got = visible_at_distance(radius1, radius2, at.sky_distance, at.star1_in_front);
        }
        EXPECT_EQ(got.star1, want.star1);
        EXPECT_EQ(got.star2, want.star2);
        EXPECT_EQ(at.separation, 1.0);
    }
    EXPECT_EQ(orbit.secondary_phase(), 0.5);
}

// Two bodies under gravity, integrated step by step (RK4, GM = 4π² so that a = 1 gives a period
// of 1) from the primary conjunction, where star1 is farthest from us: true anomaly π/2 − ω.
struct brute_orbit {
    double e;
    double omega;
    double sin_i;
    std::array<double, 4> state; // x, y (x towards periastron), vx, vy

    brute_orbit(double e_cos_w, double e_sin_w, double inclination)
        : e(std::hypot(e_cos_w, e_sin_w)), omega(std::atan2(e_sin_w, e_cos_w)),
          sin_i(std::sin(inclination)) {
        const double nu = pi / 2.0 - omega;
        const double p = 1.0 - e * e;
        const double r = p / (1.0 + e * std::cos(nu));
        const double v = std::sqrt(4.0 * pi * pi / p);
        state = {r * std::cos(nu), r * std::sin(nu), -v * std::sin(nu), v * (e + std::cos(nu))};
    }

    static std::array<double, 4> rate(const std::array<double, 4>& s) {
        const double r = std::hypot(s[0], s[1]);
        const double g = -4.0 * pi * pi / (r * r * r);
        return {s[2], s[3], g * s[0], g * s[1]};
    }

    void step(double dt) {
        const auto add = [](const std::array<double, 4>& a, const std::array<double, 4>& b,
                            double f) {
            return std::array<double, 4>{a[0] + f * b[0], a[1] + f * b[1], a[2] + f * b[2],
                                         a[3] + f * b[3]};
        };
        const auto k1 = rate(state);
        const auto k2 = rate(add(state, k1, dt / 2));
        const auto k3 = rate(add(state, k2, dt / 2));
        const auto k4 = rate(add(state, k3, dt));
        for (int i = 0; i < 4; ++i) {
            state[i] += dt / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
        }
    }

    // away from us: r sin(ω + ν) sin i
    double depth() const {
        return sin_i * (state[0] * std::sin(omega) + state[1] * std::cos(omega));
    }
    // along the line of nodes, on the sky: r cos(ω + ν)
    double across() const { return state[0] * std::cos(omega) - state[1] * std::sin(omega); }
    double sky_distance() const {
        const double r2 = state[0] * state[0] + state[1] * state[1];
        return std::sqrt(std::max(0.0, r2 - depth() * depth()));
    }
};

TEST(EccentricOrbit, FollowsANumericallyIntegratedOrbit) {
    const struct {
        double e_cos_w;
        double e_sin_w;
        double inclination_deg;
    } cases[] = {
        {0.02, -0.05, 87.0}, {0.3, 0.2, 80.0},  {-0.4, 0.3, 89.0},  {0.0, -0.6, 85.0},
        {0.0, 0.0, 70.0},    {-0.1, 0.0, 90.0}, {0.5, -0.75, 88.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.e_cos_w << ", " << c.e_sin_w);
        const double inclination = c.inclination_deg * pi / 180.0;
        const eccentric_orbit<double> orbit(c.e_cos_w, c.e_sin_w, std::cos(inclination));
        brute_orbit brute(c.e_cos_w, c.e_sin_w, inclination);
        const int steps = 200000;
        const double dt = 1.0 / steps;
        double secondary = -1.0;
        for (int i = 0; i <= steps; ++i) {
            const double phase = i * dt;
            if (i % 1000 == 0) {
                const orbit_position<double> at = orbit.at(phase);
                ASSERT_NEAR(at.sky_distance, brute.sky_distance(), 1e-9) << phase;
                ASSERT_NEAR(at.separation, std::hypot(brute.state[0], brute.state[1]), 1e-9);
                if (std::abs(brute.depth()) > 1e-6) {
                    ASSERT_EQ(at.star1_in_front, brute.depth() < 0.0) << phase;
                }
            }
            const double before = brute.across();
            brute.step(dt);
            const double after = brute.across();
            if (brute.depth() < 0.0 && (before > 0.0) != (after > 0.0)) {
                secondary = phase + dt * before / (before - after);
            }
        }
        EXPECT_NEAR(orbit.secondary_phase(), secondary, 1e-8);
    }
}

// The dual numbers of the fit carry the right derivatives through Kepler's equation, at zero
// eccentricity too.
TEST(EccentricOrbit, DualNumbersCarryTheDerivatives) {
    using jet = ceres::Jet<double, 4>;
    for (const auto& [ecw, esw, cos_i, phase] : {std::array<double, 4>{0.02, -0.05, 0.05, 0.013},
                                                 {0.3, 0.2, 0.1, 0.47},
                                                 {0.0, 0.0, 0.08, 0.51},
                                                 {-0.4, 0.3, 0.02, 0.9}}) {
        const eccentric_orbit<jet> orbit(jet(ecw, 0), jet(esw, 1), jet(cos_i, 2));
        const orbit_position<jet> at = orbit.at(jet(phase, 3));
        const std::array<double, 4> x = {ecw, esw, cos_i, phase};
        for (int k = 0; k < 4; ++k) {
            const double h = 1e-6;
            std::array<double, 4> up = x;
            std::array<double, 4> down = x;
            up[k] += h;
            down[k] -= h;
            const auto distance = [](const std::array<double, 4>& v) {
                return eccentric_orbit<double>(v[0], v[1], v[2]).at(v[3]).sky_distance;
            };
            EXPECT_NEAR(at.sky_distance.v[k], (distance(up) - distance(down)) / (2.0 * h), 1e-7)
                << k << " at " << ecw << ", " << esw << ", " << phase;
        }
        EXPECT_EQ(at.sky_distance.a,
                  eccentric_orbit<double>(ecw, esw, cos_i).at(phase).sky_distance);
        // the closed-form partials the fit uses agree with the dual numbers
        sky_partials partials;
        const orbit_position<double> plain =
            eccentric_orbit<double>(ecw, esw, cos_i).partials_at(phase, partials);
        EXPECT_EQ(plain.sky_distance, at.sky_distance.a);
        const std::array<double, 4> closed = {partials.e_cos_w, partials.e_sin_w,
                                              partials.cos_inclination, partials.phase};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(closed[k], at.sky_distance.v[k], 1e-12 * (1.0 + std::abs(closed[k])))
                << k << " at " << ecw << ", " << esw << ", " << phase;
        }
    }
}

} // namespace
} // namespace dorvane::lab
