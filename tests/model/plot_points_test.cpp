// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/plot_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dorvane {
namespace {

// The same defaults as the model tests; with_points varies only the position count.
constexpr curve_params defaults{0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 100.0};

curve_params with_points(double points) {
    curve_params p = defaults;
    p.points = points;
    return p;
}

// Sets every entry, entry 0 included, to one flux, so y is the same at every position.
light_curve_table flat_table(double flux) {
    light_curve_table t;
    t.fill(flux);
    return t;
}

// Collects the x of each point that computed_points writes, in output order, for a flat curve
// whose flux equals its maximum.
std::vector<float> xs(double points) {
    const light_curve_table lc = flat_table(0.25);
    computed_points_buffer out{};
    const std::size_t n = computed_points(with_points(points), lc, 0.25, out);
    std::vector<float> result;
    for (std::size_t i = 0; i < n; ++i) {
        result.push_back(out[i].x);
    }
    return result;
}

TEST(ComputedPoints, XIsTheWholeDegreeOfEachPosition) {
    const std::vector<float> x100 = xs(100.0);
    ASSERT_EQ(x100.size(), 100u);
    // Position i has x = (i - 1) * 360 / points, cut down to a whole degree: with 100 points, 3.6
    // gives 3, 7.2 gives 7 and 10.8 gives 10.
    const std::vector<float> head{0, 3, 7, 10, 14, 18, 21, 25, 28, 32, 36, 39};
    EXPECT_EQ(std::vector<float>(x100.begin(), x100.begin() + 12), head);
    EXPECT_EQ(std::vector<float>(x100.end() - 3, x100.end()), (std::vector<float>{349, 352, 356}));

    const std::vector<float> x360 = xs(360.0);
    ASSERT_EQ(x360.size(), 360u);
    for (int i = 0; i < 360; ++i) {
        ASSERT_EQ(x360[i], static_cast<float>(i));
    }

    // 360 / 7 is about 51.43, so the positions fall at 51.43, 102.86 and 154.29 and come out as
    // 51, 102 and 154.
    EXPECT_EQ(xs(7.0), (std::vector<float>{0, 51, 102, 154, 205, 257, 308}));

    // 100.5 points: 67 * 360 / 100.5 is exactly 240; the last lands at 354
    const std::vector<float> x1005 = xs(100.5);
    ASSERT_EQ(x1005.size(), 100u);
    EXPECT_EQ(x1005[1], 3.0f);
    EXPECT_EQ(x1005[66], 236.0f);
    EXPECT_EQ(x1005[67], 240.0f);
    EXPECT_EQ(x1005[99], 354.0f);

    // whole quotients that a division before the product, or by 360 / points, round below
    EXPECT_EQ(xs(10.0)[7], 252.0f);
    EXPECT_EQ(xs(33.0)[11], 120.0f);

    // The position count follows the model: 1 point gives just x = 0, 0.5 gives none, 360.5 gives
    // 360 and 361 gives none.
    EXPECT_EQ(xs(1.0), (std::vector<float>{0}));
    EXPECT_TRUE(xs(0.5).empty());
    EXPECT_EQ(xs(360.5).size(), 360u);
    EXPECT_TRUE(xs(361.0).empty());
}

TEST(ComputedPoints, YFollowsTheNormalisedFlux) {
    struct y_case {
        double flux;
        double max_flux;
        float y;
    };
    // y = 110 - 100 * flux / max_flux: the maximum lands at 10, zero at 110, and 0.075 / 0.25 =
    // 0.3 at 110 - 30 = 80.
    const y_case cases[] = {{0.25, 0.25, 10.0f},
                            {0.0, 0.25, 110.0f},
                            {0.075, 0.25, 80.0f},
                            {0.238, 0.25, 14.8f},
                            {-0.25, 0.25, 210.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flux << " of " << c.max_flux);
        const light_curve_table lc = flat_table(c.flux);
        computed_points_buffer out{};
        ASSERT_EQ(computed_points(with_points(3.0), lc, c.max_flux, out), 3u);
        EXPECT_NEAR(out[0].y, c.y, 1e-4);
    }
}

TEST(ComputedPoints, NoPointsWithoutAPositiveMaximum) {
    const light_curve_table lc = flat_table(0.0);
    for (const double max_flux : {0.0, -0.25, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(testing::Message() << "max_flux " << max_flux);
        computed_points_buffer out{};
        // A NaN maximum gives no points, just as 0 and negative maxima do.
        EXPECT_EQ(computed_points(defaults, lc, max_flux, out), 0u);
    }
    curve_params bad = defaults;
    bad.radius1 = 0.0;
    computed_points_buffer out{};
    // Parameters the model rejects give no points even with a valid table and maximum.
    EXPECT_EQ(computed_points(bad, flat_table(0.25), 0.25, out), 0u);
}

TEST(ComputedPoints, NonFiniteCoordinatesAreLeftOut) {
    light_curve_table lc = flat_table(0.25);
    // Table entries are indexed by position, so positions 2..4, at x 51, 102 and 154, are spoiled
    // and dropped, leaving positions 1, 5, 6 and 7.
    lc[2] = std::numeric_limits<double>::quiet_NaN();
    lc[3] = std::numeric_limits<double>::infinity();
    // y would be 110 + 100 * 1e300 / 0.25, which a float cannot hold.
    lc[4] = -1e300; // finite in double, too large for a float
    computed_points_buffer out{};
    ASSERT_EQ(computed_points(with_points(7.0), lc, 0.25, out), 4u);
    const float expected_x[] = {0, 205, 257, 308};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].x, expected_x[i]);
        EXPECT_FLOAT_EQ(out[i].y, 10.0f);
    }
}

} // namespace
} // namespace dorvane
