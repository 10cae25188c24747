// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/light_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dorvane {
namespace {

// Passed as the pi argument of every light_curve_compute call in this file, so the expected fluxes
// below hold for this value.
constexpr double pi_value = 3.14159265;
constexpr double tol = 1e-6;
// Every table is filled with this before a call, so an entry still equal to it afterwards was not
// written by the model.
constexpr double sentinel = -12345.0;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// In field order: mass1, mass2, radius1, radius2, lum1, lum2, inclination (90 edge-on, 0 face-on)
// and points, the number of positions round the orbit.
constexpr curve_params defaults{0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 100.0};

// Starts every entry, entry 0 included, at sentinel so the tests can tell written entries from
// untouched ones.
light_curve_table filled_table() {
    light_curve_table t;
    t.fill(sentinel);
    return t;
}

TEST(LightCurve, DefaultCurve) {
    light_curve_table lc = filled_table();
    // Out of eclipse the flux is a quarter of the summed luminosities, (0.7 + 0.3) / 4 = 0.25, and
    // that is the maximum returned.
    const double max_flux = light_curve_compute(defaults, pi_value, lc);
    EXPECT_NEAR(max_flux, 0.25, tol);
    // Positions are 1-based, so entry 0 and every entry past points (here 101) stay at sentinel.
    EXPECT_EQ(lc[0], sentinel);
    EXPECT_EQ(lc[101], sentinel);

    struct range {
        int first, last;
        double flux;
    };
    // The plateaus are out of eclipse (0.25), star1 passing in front (0.238, positions 23..29) and
    // star1 wholly hidden, leaving only lum2: 0.3 / 4 = 0.075 at positions 73..79.
    const range ranges[] = {
        {1, 13, 0.25}, {23, 29, 0.238}, {39, 63, 0.25}, {73, 79, 0.075}, {89, 100, 0.25}};
    for (const auto& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) {
            SCOPED_TRACE(testing::Message() << "position " << i);
            EXPECT_NEAR(lc[i], r.flux, tol);
        }
    }
    // ingress and egress lie strictly between the plateaus
    for (const int i : {15, 20, 32, 36}) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_GT(lc[i], 0.238 + tol);
        EXPECT_LT(lc[i], 0.25 - tol);
    }
    for (const int i : {65, 70, 82, 87}) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_GT(lc[i], 0.075 + tol);
        EXPECT_LT(lc[i], 0.25 - tol);
    }
}

TEST(LightCurve, ExchangingTheStarsShiftsByHalfAnOrbit) {
    // Radii and luminosities are exchanged, which moves each eclipse to the other side of the
    // orbit.
    const curve_params swapped{0.5, 0.5, 0.5, 0.2, 0.3, 0.7, 80.0, 100.0};
    light_curve_table before = filled_table();
    light_curve_table after = filled_table();
    const double max_before = light_curve_compute(defaults, pi_value, before);
    const double max_after = light_curve_compute(swapped, pi_value, after);
    EXPECT_NEAR(max_after, max_before, 1e-9);
    for (int i = 1; i <= 100; ++i) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        // (i + 49) % 100 + 1 wraps the 1-based range by half of 100 positions: position 1 compares
        // with 51, and position 51 with 100 % 100 + 1 = 1.
        EXPECT_NEAR(after[i], before[(i + 49) % 100 + 1], 1e-9);
    }
}

TEST(LightCurve, MassesChangeTheCurveByRoundingOnly) {
    curve_params heavy = defaults;
    // A mass ratio of 30000 to 1 is compared with equal masses; the curve may differ from the
    // default only at the 1e-9 level.
    heavy.mass1 = 30.0;
    heavy.mass2 = 0.001;
    light_curve_table a = filled_table();
    light_curve_table b = filled_table();
    light_curve_compute(defaults, pi_value, a);
    light_curve_compute(heavy, pi_value, b);
    for (int i = 1; i <= 100; ++i) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_NEAR(a[i], b[i], 1e-9);
    }
}

TEST(LightCurve, FaceOnOrbitIsFlat) {
    struct flat_case {
        const char* name;
        curve_params p;
        double flux;
    };
    // At inclination 0 the stars never pass in front of each other along the line of sight, so
    // each case is one constant; radii 0.6 and 0.5 still give a value below 0.25, and no light
    // gives 0.
    const flat_case cases[] = {
        {"default radii", {0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 0.0, 100.0}, 0.25},
        {"overlapping disks, equal z", {0.5, 0.5, 0.6, 0.5, 0.5, 0.5, 0.0, 100.0}, 0.246607},
        {"no light", {0.5, 0.5, 0.2, 0.5, 0.0, 0.0, 0.0, 100.0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        light_curve_table lc = filled_table();
        const double max_flux = light_curve_compute(c.p, pi_value, lc);
        EXPECT_NEAR(max_flux, c.flux, tol);
        for (int i = 1; i <= 100; ++i) {
            EXPECT_NEAR(lc[i], c.flux, tol) << "position " << i;
        }
    }
}

TEST(LightCurve, PointsDecideHowManyEntriesAreWritten) {
    struct points_case {
        double points;
        int written;
    };
    // The count written is points cut down to a whole number: 100.5 writes 100 and 360.999 writes
    // 360, while anything below 1 writes nothing; 361 and above fall outside the domain tested
    // further down.
    const points_case cases[] = {{1.0, 1},     {0.5, 0},     {0.0, 0},     {-4.0, 0},
                                 {100.5, 100}, {360.0, 360}, {360.5, 360}, {360.999, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "points " << c.points);
        curve_params p = defaults;
        p.points = c.points;
        EXPECT_EQ(position_count(p), c.written);
        light_curve_table lc = filled_table();
        const double max_flux = light_curve_compute(p, pi_value, lc);
        EXPECT_EQ(lc[0], sentinel);
        for (int i = 1; i <= c.written; ++i) {
            ASSERT_NE(lc[i], sentinel) << "position " << i;
        }
        for (int i = c.written + 1; i < light_curve_entries; ++i) {
            ASSERT_EQ(lc[i], sentinel) << "position " << i;
        }
        // When no position is written the returned maximum is 0 rather than the out-of-eclipse
        // flux.
        EXPECT_NEAR(max_flux, c.written > 0 ? 0.25 : 0.0, tol);
    }
}

TEST(LightCurve, FractionalPointsKeepTheStepOfTwoPiOverPoints) {
    // Position i of 100.5 points sits at the angle of position 2i - 1 of 201 points.
    curve_params half = defaults;
    half.points = 100.5;
    curve_params whole = defaults;
    whole.points = 201.0;
    light_curve_table a = filled_table();
    light_curve_table b = filled_table();
    // The step is 2 pi / 100.5, so position i sits at (i - 1) * 2 pi / 100.5 = (2i - 2) * 2 pi /
    // 201, which is the angle of position 2i - 1 of 201.
    light_curve_compute(half, pi_value, a);
    light_curve_compute(whole, pi_value, b);
    for (int i = 1; i <= 100; ++i) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_NEAR(a[i], b[2 * i - 1], 1e-9);
    }
}

TEST(LightCurve, EqualStarsEdgeOnHaveFlatTotalEclipses) {
    // Star1 hides star2 around a quarter orbit, star2 hides star1 around three quarters.
    const double hidden_first = 0.7 / 4.0;
    // When star2 is wholly hidden only lum1 remains, 0.7 / 4; when star1 is hidden, 0.3 / 4.
    const double hidden_second = 0.3 / 4.0;
    for (const double points : {100.0, 360.0}) {
        SCOPED_TRACE(testing::Message() << "points " << points);
        // The radii are equal and the inclination is 90, so each eclipse covers the hidden disk
        // fully, and the flux keeps its bottom value along a stretch of the curve.
        const curve_params p{0.5, 0.5, 0.5, 0.5, 0.7, 0.3, 90.0, points};
        light_curve_table lc = filled_table();
        const double max_flux = light_curve_compute(p, pi_value, lc);
        EXPECT_NEAR(max_flux, 0.25, tol);
        const int n = static_cast<int>(points);
        for (int i = 1; i <= n; ++i) {
            SCOPED_TRACE(testing::Message() << "position " << i);
            ASSERT_TRUE(std::isfinite(lc[i]));
            // The first half of the orbit holds the eclipse in which star2 is hidden, and the
            // second half the one in which star1 is hidden.
            const double floor_value = i <= n / 2 ? hidden_first : hidden_second;
            EXPECT_GE(lc[i], floor_value - 1e-9);
            // the disks only touch at 0 and 180 degrees; elsewhere no position inside an
            // eclipse may be brighter than both neighbours
            if (i > 1 && i < n && i != n / 2 + 1) {
                EXPECT_FALSE(lc[i] > lc[i - 1] + 1e-12 && lc[i] > lc[i + 1] + 1e-12);
            }
        }
        // Position i sits at (i - 1) * 360 / n degrees: for n = 100 that is 26 at 90 and 76 at
        // 270; for n = 360 it is 91 and 271.
        const int quarter = n / 4 + 1;
        const int three_quarters = 3 * n / 4 + 1;
        EXPECT_NEAR(lc[quarter], hidden_first, 1e-9);
        EXPECT_NEAR(lc[three_quarters], hidden_second, 1e-9);
    }
}

TEST(LightCurve, OutOfDomainParametersComputeNothing) {
    struct bad_case {
        const char* name;
        // A pointer to a member lets each case spoil one field of a copy of the defaults.
        double curve_params::*field;
        double value;
    };
    // 1e200 squared overflows to infinity and 1e-170 squared falls below the smallest subnormal
    // double to 0, so both radii are rejected even though they are finite.
    const bad_case cases[] = {
        {"mass1 zero", &curve_params::mass1, 0.0},
        {"mass2 negative", &curve_params::mass2, -0.5},
        {"mass1 infinite", &curve_params::mass1, inf},
        {"mass2 NaN", &curve_params::mass2, nan},
        {"radius1 zero", &curve_params::radius1, 0.0},
        {"radius2 negative", &curve_params::radius2, -0.5},
        {"radius1 infinite", &curve_params::radius1, inf},
        {"radius2 NaN", &curve_params::radius2, nan},
        {"radius1 square overflows", &curve_params::radius1, 1e200},
        {"radius2 square underflows", &curve_params::radius2, 1e-170},
        {"lum1 infinite", &curve_params::lum1, inf},
        {"lum2 minus infinity", &curve_params::lum2, -inf},
        {"lum1 NaN", &curve_params::lum1, nan},
        {"inclination infinite", &curve_params::inclination, inf},
        {"inclination NaN", &curve_params::inclination, nan},
        {"points 361", &curve_params::points, 361.0},
        {"points huge", &curve_params::points, 1e300},
        {"points infinite", &curve_params::points, inf},
        {"points NaN", &curve_params::points, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        curve_params p = defaults;
        p.*c.field = c.value;
        // A count of 0 means the parameters are rejected; the loop below also checks entry 0, so
        // nothing at all may be written.
        EXPECT_EQ(position_count(p), 0);
        light_curve_table lc = filled_table();
        EXPECT_EQ(light_curve_compute(p, pi_value, lc), 0.0);
        for (int i = 0; i < light_curve_entries; ++i) {
            ASSERT_EQ(lc[i], sentinel) << "entry " << i;
        }
    }
}

TEST(LightCurve, ExtremeValuesInsideTheDomainStayFinite) {
    // These stay inside the domain: radii of 1e150 and 1e-150 square to 1e300 and 1e-300, which
    // are still finite and nonzero, unlike the radii rejected above.
    const curve_params cases[] = {
        {1e-300, 1e300, 0.2, 0.5, 0.7, 0.3, 80.0, 360.0},
        {0.5, 0.5, 1e-150, 1e-150, 0.7, 0.3, 90.0, 360.0},
        {0.5, 0.5, 1e150, 1e150, 0.7, 0.3, 90.0, 360.0},
        {0.5, 0.5, 2.0, 0.2, 0.7, 0.3, 1e300, 360.0},
    };
    for (const auto& p : cases) {
        SCOPED_TRACE(testing::Message() << p.mass1 << " " << p.radius1 << " " << p.inclination);
        light_curve_table lc = filled_table();
        const double max_flux = light_curve_compute(p, pi_value, lc);
        EXPECT_TRUE(std::isfinite(max_flux));
        for (int i = 1; i <= 360; ++i) {
            ASSERT_TRUE(std::isfinite(lc[i])) << "position " << i;
        }
    }
}

} // namespace
} // namespace dorvane
