// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/eclipse_areas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dorvane {
namespace {

// This truncated pi is also passed to eclipse_areas, so the expected areas follow it: 0.785398 is
// pi_value * 0.25, 0.125664 is pi_value * 0.04, and 0.659734 is pi_value * 0.21 (the large disk
// less the small one).
constexpr double pi_value = 3.14159265;
constexpr double tol = 1e-6;

// Two disk radii, the distance between their centres, which disk is in front, and the visible area
// expected for each disk.
struct areas_case {
    const char* name;
    double r_large;
    double r_small;
    double d;
    bool large_in_front;
    double area_large;
    double area_small;
};

TEST(EclipseAreas, RegimesGiveTheExpectedVisibleAreas) {
    // For equal radii 0.5 half apart, the overlap is 2 * 0.25 * acos(0.5) - 0.5 * sqrt(0.1875) =
    // 0.5236 - 0.2165 = 0.3071, so the disk behind shows 0.785398 - 0.3071 = 0.478306. Separations
    // of 3e-9 and 1e-160 between equal disks must still give total cover, as coincidence does.
    const areas_case cases[] = {
        {"touching from outside, large in front", 0.5, 0.2, 0.7, true, 0.785398, 0.125664},
        {"touching from outside, small in front", 0.5, 0.2, 0.7, false, 0.785398, 0.125664},
        {"far apart", 0.5, 0.2, 3.0, false, 0.785398, 0.125664},
        {"inside, small hidden", 0.5, 0.2, 0.2, true, 0.785398, 0.0},
        {"inside, small in front", 0.5, 0.2, 0.2, false, 0.659734, 0.125664},
        {"concentric unequal disks", 0.5, 0.2, 0.0, false, 0.659734, 0.125664},
        {"internal tangent, small hidden", 0.5, 0.2, 0.3, true, 0.785398, 0.0},
        {"internal tangent, small in front", 0.5, 0.2, 0.3, false, 0.659734, 0.125664},
        {"equal radii, half apart, large in front", 0.5, 0.5, 0.5, true, 0.785398, 0.478306},
        {"equal radii, half apart, small in front", 0.5, 0.5, 0.5, false, 0.478306, 0.785398},
        {"coincident equal disks, large in front", 0.5, 0.5, 0.0, true, 0.785398, 0.0},
        {"coincident equal disks, small in front", 0.5, 0.5, 0.0, false, 0.0, 0.785398},
        {"equal disks a hair apart", 0.5, 0.5, 3e-9, true, 0.785398, 0.0},
        {"equal disks 1e-160 apart", 0.5, 0.5, 1e-160, false, 0.0, 0.785398},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The angles are passed in and may be written back; each case starts them at zero.
        chord_angles angles{};
        const disk_areas a =
            eclipse_areas(c.r_large, c.r_small, c.d, c.large_in_front, pi_value, angles);
        EXPECT_NEAR(a.area_large, c.area_large, tol);
        EXPECT_NEAR(a.area_small, c.area_small, tol);
    }
}

TEST(EclipseAreas, StoresChordAnglesOfAPartialOverlap) {
    chord_angles angles{};
    eclipse_areas(0.5, 0.5, 0.5, true, pi_value, angles);
    // With r = 0.5 and d = 0.5, each half-angle is acos(0.5) = pi / 3, so each full chord angle is
    // 2 pi / 3 = 2.094395.
    EXPECT_NEAR(angles.angle_large, 2.094395, tol);
    EXPECT_NEAR(angles.angle_small, 2.094395, tol);
}

// Independent oracle: the lens area of two circles, hidden from the farther disk only.
double lens_area(double rl, double rs, double d) {
    // This is the standard area of the overlap of two circles: the two sector terms minus half the
    // square root of the product of four factors. It holds only for a partial overlap, |rl - rs| <
    // d < rl + rs, and divides by zero at d = 0.
    const double a = rl * rl * std::acos((d * d + rl * rl - rs * rs) / (2 * d * rl)) +
                     rs * rs * std::acos((d * d + rs * rs - rl * rl) / (2 * d * rs));
    return a - 0.5 * std::sqrt((-d + rl + rs) * (d + rl - rs) * (d - rl + rs) * (d + rl + rs));
}

TEST(EclipseAreas, PartialOverlapsMatchTheLensArea) {
    struct overlap {
        const char* name;
        double rl, rs, d;
    };
    const overlap cases[] = {
        {"chord between the centres", 0.5, 0.2, 0.6},
        {"both centres on one side", 0.5, 0.2, 0.35},
        {"chord through the small centre", 0.5, 0.3, 0.4},
        {"just past internal tangency", 0.5, 0.2, 0.300001},
        {"just short of external contact", 0.5, 0.2, 0.699999},
        {"equal radii", 0.5, 0.5, 0.9},
        {"radii above the separation", 1.5, 1.2, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double lens = lens_area(c.rl, c.rs, c.d);
        chord_angles front{};
        // Whichever disk is behind loses exactly the overlap area, and the disk in front keeps its
        // full area.
        const disk_areas a = eclipse_areas(c.rl, c.rs, c.d, true, pi_value, front);
        EXPECT_NEAR(a.area_large, pi_value * c.rl * c.rl, tol);
        EXPECT_NEAR(a.area_small, pi_value * c.rs * c.rs - lens, tol);
        chord_angles back{};
        const disk_areas b = eclipse_areas(c.rl, c.rs, c.d, false, pi_value, back);
        EXPECT_NEAR(b.area_large, pi_value * c.rl * c.rl - lens, tol);
        EXPECT_NEAR(b.area_small, pi_value * c.rs * c.rs, tol);
    }
}

TEST(EclipseAreas, SingularGeometryStaysFiniteAndNeverNegative) {
    // Sweep d across equal and nearly equal radii through the singular points.
    const double radii[][2] = {{0.5, 0.5}, {0.5, 0.3}, {1.0, 1.0}, {0.5, 0.5 - 1e-15}};
    // Nearly equal radii (0.5 and 0.5 - 1e-15) sit at the equal-radius singularity without hitting
    // it exactly.
    for (const auto& r : radii) {
        for (double d = 0.0; d < r[0] + r[1]; d += 1e-3) {
            // Each step also tries d scaled down by 1e-7, near zero, and the next double above d,
            // to reach the edges of each regime.
            for (const double dd : {d, d * 1e-7, std::nextafter(d, 1.0)}) {
                for (const bool front : {true, false}) {
                    SCOPED_TRACE(testing::Message() << r[0] << "/" << r[1] << " d=" << dd);
                    chord_angles angles{};
                    const disk_areas a = eclipse_areas(r[0], r[1], dd, front, pi_value, angles);
                    ASSERT_TRUE(std::isfinite(a.area_large));
                    ASSERT_TRUE(std::isfinite(a.area_small));
                    // A small negative tolerance lets rounding pass while catching areas that
                    // really go negative; the angles may not pass pi.
                    ASSERT_GE(a.area_large, -1e-12);
                    ASSERT_GE(a.area_small, -1e-12);
                    ASSERT_LE(angles.angle_large, pi_value + 1e-8);
                    ASSERT_LE(angles.angle_small, pi_value + 1e-8);
                }
            }
        }
    }
}

TEST(EclipseAreas, TinyNearlyEqualDisksWhoseDistanceSquaredVanishes) {
    // rl * rl = 1e-300 is still a normal double, while d * d = 1e-326 is below the smallest
    // subnormal and rounds to 0.
    const double rl = 1e-150;
    const double rs = std::nextafter(rl, 0.0);
    const double d = 1e-163; // at least rl - rs, yet d * d is 0
    chord_angles front{};
    const disk_areas a = eclipse_areas(rl, rs, d, true, pi_value, front);
    // Exact equality requires the fully-hidden and fully-covered branches to use these very
    // products, not a lens formula.
    EXPECT_EQ(a.area_small, 0.0);
    EXPECT_EQ(a.area_large, pi_value * (rl * rl));
    chord_angles back{};
    const disk_areas b = eclipse_areas(rl, rs, d, false, pi_value, back);
    EXPECT_EQ(b.area_large, pi_value * (rl * rl) - pi_value * (rs * rs));
    EXPECT_EQ(b.area_small, pi_value * (rs * rs));
}

TEST(EclipseAreas, FailedAngleTestReusesTheStoredAngles) {
    // Equal radii 1 at d = sqrt(2) give K = 1 exactly, equal to both radii.
    const double d = std::sqrt(2.0);

    // At d = sqrt(2) with zeroed angles, the angles stay zero and the small disk keeps all of pi.
    chord_angles fresh{};
    const disk_areas none = eclipse_areas(1.0, 1.0, d, true, pi_value, fresh);
    EXPECT_EQ(fresh.angle_large, 0.0);
    EXPECT_EQ(fresh.angle_small, 0.0);
    EXPECT_NEAR(none.area_small, pi_value, tol) << "no stored angles: nothing hidden";

    chord_angles kept{};
    // A call at d = 1 first stores the chord angles of that overlap; the call at sqrt(2) must
    // leave them unchanged and use them.
    eclipse_areas(1.0, 1.0, 1.0, true, pi_value, kept);
    const chord_angles before = kept;
    const disk_areas reused = eclipse_areas(1.0, 1.0, d, true, pi_value, kept);
    EXPECT_EQ(kept.angle_large, before.angle_large);
    EXPECT_EQ(kept.angle_small, before.angle_small);
    // the angles of d = 1 (two thirds of a turn) hide two segments of that size
    const double seg = (before.angle_large - std::sin(before.angle_large)) / 2.0;
    EXPECT_NEAR(before.angle_large, 2.0 * std::numbers::pi / 3.0, tol);
    EXPECT_NEAR(reused.area_small, (pi_value - seg) - seg, tol);
}

TEST(EclipseAreas, InternalTangencyWithoutStoredAnglesActsAsInside) {
    // At d = RL - RS the angle test passes with K = 0, so the stored angles become 0.
    chord_angles angles{1.0, 1.0};
    const disk_areas a = eclipse_areas(0.5, 0.2, 0.3, false, pi_value, angles);
    EXPECT_EQ(angles.angle_large, 0.0);
    EXPECT_EQ(angles.angle_small, 0.0);
    // The small disk is in front, so the large one shows pi_value * (0.25 - 0.04) = 0.659734, as
    // in the plain inside case.
    EXPECT_NEAR(a.area_large, pi_value * 0.21, tol);
}

} // namespace
} // namespace dorvane
