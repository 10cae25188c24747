// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/eclipse/occultation.h"
#include "model/phase_intensity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace dorvane::lab {
namespace {

constexpr double pi = std::numbers::pi;

struct law_case {
    const char* name;
    limb_darkening ld;
};

const law_case laws[] = {
    {"uniform", {limb_law::uniform, 0.0, 0.0}},
    {"linear", {limb_law::linear, 0.6, 0.0}},
    {"quadratic", {limb_law::quadratic, 0.4, 0.25}},
    {"quadratic brightening limb", {limb_law::quadratic, -0.3, 0.6}},
    {"power-2", {limb_law::power2, 0.7, 0.6}},
    {"power-2 steep at the limb", {limb_law::power2, 0.5, 0.08}},
    {"power-2 steep at the centre", {limb_law::power2, 0.8, 6.0}},
};

// The intensity written out here again, so that a wrong law in the program shows.
double intensity(const limb_darkening& ld, double mu) {
    switch (ld.law) {
    case limb_law::uniform:
        return 1.0;
    case limb_law::linear:
        return 1.0 - ld.a * (1.0 - mu);
    case limb_law::quadratic:
        return 1.0 - ld.a * (1.0 - mu) - ld.b * (1.0 - mu) * (1.0 - mu);
    case limb_law::power2:
        return 1.0 - ld.a * (1.0 - std::pow(mu, ld.b));
    }
    return 0.0;
}

// The light lost, by rings over the back disk (radius 1): each ring at radius r loses the arc
// inside the front disk (radius p, centre z away), 2 arccos((r² + z² − p²) / 2rz) exactly. The
// rings are split where that arc starts and stops changing (|z − p|, z + p); inside each piece
// r = a + (b − a)(1 − cos t)/2 with the midpoint rule in t, so the square roots at the ends of
// the pieces (and at the limb) do not cost accuracy.
double rings_lost(double z, double p, const limb_darkening& ld, int rings_per_piece) {
    std::vector<double> cuts = {0.0, 1.0};
    for (const double c : {std::abs(z - p), z + p}) {
        if (c > 0.0 && c < 1.0) {
            cuts.push_back(c);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    double lost = 0.0;
    double whole = 0.0;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k];
        const double half = 0.5 * (cuts[k + 1] - a);
        const double dt = pi / rings_per_piece;
        for (int i = 0; i < rings_per_piece; ++i) {
            const double t = (i + 0.5) * dt;
            const double r = a + half * (1.0 - std::cos(t));
            const double dr = half * std::sin(t) * dt;
            const double ring = intensity(ld, std::sqrt(std::max(0.0, 1.0 - r * r))) * r * dr;
            double arc = 0.0; // hidden half-angle
            if (z == 0.0) {
                arc = r < p ? pi : 0.0;
            } else {
                arc = std::acos(std::clamp((r * r + z * z - p * p) / (2.0 * r * z), -1.0, 1.0));
            }
            lost += 2.0 * arc * ring;
            whole += 2.0 * pi * ring;
        }
    }
    return lost / whole;
}

struct geometry_case {
    const char* name;
    double z; // distance / back radius
    double p; // front radius / back radius
};

const geometry_case geometries[] = {
    {"partial", 0.9, 0.3},
    {"partial, centre beyond the limb", 1.1, 0.3},
    {"grazing", 1.3 - 1e-3, 0.3},
    {"grazing, barely", 1.3 - 1e-7, 0.3},
    {"outer contact", 1.3, 0.3},
    {"inner contact", 0.7, 0.3},
    {"just past inner contact", 0.7 + 1e-7, 0.3},
    {"just inside inner contact", 0.7 - 1e-7, 0.3},
    {"annular", 0.2, 0.3},
    {"annular, concentric", 0.0, 0.3},
    {"front limb through the back centre", 0.5, 0.5},
    {"tiny front at the limb", 0.995, 0.01},
    {"equal radii, partial", 0.5, 1.0},
    {"equal radii, nearly concentric", 1e-9, 1.0},
    {"equal radii, concentric", 0.0, 1.0},
    {"equal radii, grazing", 2.0 - 1e-6, 1.0},
    {"larger front, partial", 1.9, 1.5},
    {"larger front, nearly total", 0.5 + 1e-7, 1.5},
    {"larger front, total contact", 0.5, 1.5},
    {"larger front, total", 0.2, 1.5},
    {"much larger front, partial", 7.5, 7.0},
    {"far larger front, partial", 976.128, 977.125},
};

TEST(Occultation, MatchesRingsInEveryRegimeForEachLaw) {
    const double r_back = 0.13; // not 1, so that the scaling is checked too
    for (const law_case& law : laws) {
        for (const geometry_case& g : geometries) {
            SCOPED_TRACE(std::string(law.name) + ", " + g.name);
            const occultation o = occulted_light(g.z * r_back, r_back, g.p * r_back, law.ld);
            const double want = rings_lost(g.z, g.p, law.ld, 100000);
            EXPECT_NEAR(o.lost, want, 1e-9);
            EXPECT_TRUE(std::isfinite(o.d_distance) && std::isfinite(o.d_r_back) &&
                        std::isfinite(o.d_r_front) && std::isfinite(o.d_a) && std::isfinite(o.d_b));
        }
    }
}

TEST(Occultation, UniformIsTheWindowsModelsLens) {
    const double radius1 = 0.21;
    const double radius2 = 0.13;
    for (double d = 0.0; d < 0.35; d += 0.0037) {
        for (const bool star1_in_front : {false, true}) {
            SCOPED_TRACE(d);
            const visible_fractions<double> seen =
                visible_at_distance(radius1, radius2, d, star1_in_front);
            const double back = star1_in_front ? radius2 : radius1;
            const double front = star1_in_front ? radius1 : radius2;
            const double lost = occulted_light(d, back, front, {}).lost;
            EXPECT_NEAR(1.0 - lost, star1_in_front ? seen.star2 : seen.star1, 1e-13);
        }
    }
}

// Central differences; the steps stay clear of the contacts, where the second derivative is
// infinite.
TEST(Occultation, DerivativesMatchFiniteDifferences) {
    const double r_back = 0.2;
    const geometry_case points[] = {
        {"partial", 0.9, 0.3},        {"centre beyond the limb", 1.2, 0.3},
        {"annular", 0.3, 0.3},        {"larger front, partial", 1.8, 1.5},
        {"equal radii", 0.7, 1.0},    {"front limb near the back centre", 0.51, 0.5},
        {"grazing", 1.3 - 1e-3, 0.3},
    };
    for (const law_case& law : laws) {
        for (const geometry_case& g : points) {
            SCOPED_TRACE(std::string(law.name) + ", " + g.name);
            const double d = g.z * r_back;
            const double front = g.p * r_back;
            const occultation o = occulted_light(d, r_back, front, law.ld);
            const double h = 1e-6;
            const auto diff = [&](auto lost_at) { return (lost_at(h) - lost_at(-h)) / (2.0 * h); };
            const auto at = [&](double dd, double rb, double rf, limb_darkening ld) {
                return occulted_light(d + dd, r_back + rb, front + rf, ld).lost;
            };
            const double tolerance = 1e-6 * (1.0 + std::abs(o.d_distance));
            EXPECT_NEAR(o.d_distance, diff([&](double s) { return at(s, 0, 0, law.ld); }),
                        tolerance);
            EXPECT_NEAR(o.d_r_back, diff([&](double s) { return at(0, s, 0, law.ld); }), tolerance);
            EXPECT_NEAR(o.d_r_front, diff([&](double s) { return at(0, 0, s, law.ld); }),
                        tolerance);
            if (law.ld.law != limb_law::uniform) {
                limb_darkening up = law.ld;
                EXPECT_NEAR(o.d_a, diff([&](double s) {
                                up.a = law.ld.a + s;
                                return at(0, 0, 0, up);
                            }),
                            1e-7);
                up = law.ld;
                EXPECT_NEAR(o.d_b, diff([&](double s) {
                                up.b = law.ld.b + s;
                                return at(0, 0, 0, up);
                            }),
                            1e-7);
            }
        }
    }
}

// No step at a regime boundary: values on both sides of each contact agree to the first order.
TEST(Occultation, ContinuousAcrossContacts) {
    const limb_darkening ld{limb_law::quadratic, 0.4, 0.25};
    const double eps = 1e-9;
    for (const double contact : {0.7, 1.3}) {
        const occultation below = occulted_light(contact - eps, 1.0, 0.3, ld);
        const occultation above = occulted_light(contact + eps, 1.0, 0.3, ld);
        EXPECT_NEAR(below.lost, above.lost, 1e-8);
        EXPECT_NEAR(below.d_distance, above.d_distance, 1e-3);
    }
    // back hidden whole: the lost light reaches 1 smoothly
    const occultation edge = occulted_light(0.5 + 1e-9, 1.0, 1.5, ld);
    EXPECT_NEAR(edge.lost, 1.0, 1e-9);
}

// Every law, radius ratios from tiny to huge, distances across the whole range and one ulp
// either side of each contact: a share between 0 and 1 and finite derivatives, never NaN.
TEST(Occultation, FiniteEverywhereAndOneUlpFromEachContact) {
    for (const law_case& law : laws) {
        for (const double p : {1e-4, 0.3, std::nextafter(1.0, 0.0), 1.0, 1.0 + 1e-12, 3.0, 1e4}) {
            std::vector<double> distances = {0.0, 1e-300};
            for (const double contact : {std::abs(1.0 - p), 1.0 + p}) {
                for (const double d :
                     {std::nextafter(contact, 0.0), contact, std::nextafter(contact, 1e9)}) {
                    distances.push_back(d);
                }
            }
            for (int i = 1; i < 200; ++i) {
                distances.push_back((1.0 + p) * i / 200.0);
            }
            for (const double d : distances) {
                SCOPED_TRACE(testing::Message() << law.name << ", p " << p << ", d " << d);
                const occultation o = occulted_light(d, 1.0, p, law.ld);
                ASSERT_GE(o.lost, 0.0);
                ASSERT_LE(o.lost, 1.0);
                ASSERT_TRUE(std::isfinite(o.d_distance) && std::isfinite(o.d_r_back) &&
                            std::isfinite(o.d_r_front) && std::isfinite(o.d_a) &&
                            std::isfinite(o.d_b));
            }
        }
    }
}

TEST(Occultation, OutOfRangeInputGivesNothingHidden) {
    const limb_darkening ld{limb_law::quadratic, 0.4, 0.25};
    for (const auto& [d, rb, rf] : {std::array<double, 3>{0.1, 0.0, 0.2},
                                    {0.1, 0.2, 0.0},
                                    {NAN, 0.2, 0.2},
                                    {0.1, NAN, 0.2},
                                    {0.1, 0.2, INFINITY}}) {
        const occultation o = occulted_light(d, rb, rf, ld);
        EXPECT_EQ(o.lost, 0.0);
    }
    // a negative distance is the same geometry, mirrored
    EXPECT_EQ(occulted_light(-0.25, 0.2, 0.1, ld).lost, occulted_light(0.25, 0.2, 0.1, ld).lost);
    EXPECT_EQ(occulted_light(-0.25, 0.2, 0.1, ld).d_distance,
              -occulted_light(0.25, 0.2, 0.1, ld).d_distance);
}

TEST(LimbDarkening, MeanIntensityIsTheDisksLight) {
    for (const law_case& law : laws) {
        SCOPED_TRACE(law.name);
        // the whole disk hidden by a concentric front of the same size, counted by rings
        const double rings_whole = [&] {
            double sum = 0.0;
            const int n = 200000;
            for (int i = 0; i < n; ++i) {
                const double t = (i + 0.5) * (0.5 * pi / n);
                const double r = std::sin(t); // μ = cos t
                sum += intensity(law.ld, std::cos(t)) * r * std::cos(t) * (0.5 * pi / n);
            }
            return 2.0 * sum;
        }();
        EXPECT_NEAR(mean_intensity(law.ld).value, rings_whole, 1e-9);
    }
}

TEST(LimbDarkening, RefusesCoefficientsThatMakeANegativeIntensity) {
    const struct {
        limb_darkening ld;
        bool fine;
    } cases[] = {
        {{limb_law::uniform, 5.0, 5.0}, true},         {{limb_law::linear, 1.0, 0.0}, true},
        {{limb_law::linear, 1.01, 0.0}, false},        {{limb_law::linear, -0.5, 0.0}, true},
        {{limb_law::linear, NAN, 0.0}, false},         {{limb_law::quadratic, 0.4, 0.25}, true},
        {{limb_law::quadratic, 0.8, 0.3}, false},  // negative at the limb
        {{limb_law::quadratic, 1.5, -0.5}, true},  // touches 0 at the limb only
        {{limb_law::quadratic, 3.0, -2.0}, false}, // dips below 0 inside the disk
        {{limb_law::quadratic, 0.4, INFINITY}, false}, {{limb_law::power2, 0.7, 0.6}, true},
        {{limb_law::power2, 1.2, 0.6}, false},         {{limb_law::power2, 0.7, 0.0}, false},
        {{limb_law::power2, 0.7, -1.0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ld.a << ", " << c.ld.b);
        EXPECT_EQ(limb_darkening_problem(c.ld).empty(), c.fine) << limb_darkening_problem(c.ld);
        if (c.fine) {
            // and the program's intensity stays ≥ 0 where the check says fine
            for (double mu = 0.0; mu <= 1.0; mu += 0.01) {
                EXPECT_GE(limb_intensity(c.ld, mu), -1e-12);
            }
        }
    }
}

} // namespace
} // namespace dorvane::lab
