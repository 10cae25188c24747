// SPDX-License-Identifier: GPL-3.0-or-later
// The period search on series made from the windows' model: a satellite-like and a
// ground-based-like recovery, and the orbit told from half of it.
#include "lab/period/period_search.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace dorvane;
using namespace dorvane::lab;

namespace {

period_search_options range(double min_period, double max_period) {
    period_search_options options;
    options.min_period = min_period;
    options.max_period = max_period;
    return options;
}

// How far t lies from the nearest time of phase 0, in days.
double off_epoch(double t, double period, double epoch) {
    const double cycles = (t - epoch) / period;
    return (cycles - std::round(cycles)) * period;
}

TEST(PeriodSearch, SatelliteSeriesGivesTheOrbitNotHalfOfIt) {
    const time_series series = test::satellite_series();
    const period_result r = period_find(series, [] {
        period_search_options o = range(0.5, 10.0);
        o.keep_periodogram = true;
        return o;
    }());
    const double truth = test::satellite_period;
    EXPECT_LT(std::abs(r.period - truth) / truth, 1e-5)
        << "found " << r.period << " +/- " << r.period_error;
    EXPECT_GT(r.period_error, 0.0);
    EXPECT_LT(std::abs(r.period - truth), 3.0 * r.period_error)
        << "found " << r.period << " +/- " << r.period_error;
    EXPECT_EQ(r.rule, period_rule::two_eclipses);
    EXPECT_LT(std::abs(off_epoch(r.epoch, truth, 1326.1234)), 1e-4) << r.epoch;
    EXPECT_LT(std::abs(off_epoch(r.epoch, truth, 1326.1234)), 5.0 * r.epoch_error + 1e-6)
        << r.epoch << " +/- " << r.epoch_error;
    ASSERT_FALSE(r.candidates.empty());
    EXPECT_FALSE(r.periodogram.empty());
}

TEST(PeriodSearch, GroundSeriesOverThreeSeasons) {
    constexpr double truth = 0.8123;
    const test::binary_stars stars{0.2, 0.3, 0.6, 0.4, 85.0};
    const time_series series =
        test::model_series(stars, truth, 2459000.3, test::ground_times(2459000.0), 0.01);
    const period_result r = period_find(series, range(0.5, 2.0));
    EXPECT_LT(std::abs(r.period - truth) / truth, 1e-4)
        << "found " << r.period << " +/- " << r.period_error;
    EXPECT_LT(std::abs(r.period - truth), 3.0 * r.period_error)
        << "found " << r.period << " +/- " << r.period_error;
}

// Random times over 20 days: no cadence to alias with.
std::vector<double> random_times(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> day(0.0, 20.0);
    std::vector<double> times(count);
    for (double& t : times) {
        t = 100.0 + day(random);
    }
    return times;
}

TEST(PeriodSearch, TwoDifferentEclipsesGiveTheOrbitTwoAlikeNameTheTwin) {
    constexpr double truth = 1.7;
    // equal radii, star1 half as bright again as star2: the secondary is two thirds of the
    // primary, so the box search scores half the orbit higher
    const test::binary_stars unequal{0.2, 0.2, 0.6, 0.4, 88.0};
    const period_result r = period_find(
        test::model_series(unequal, truth, 101.0, random_times(4000), 0.002), range(0.5, 5.0));
    EXPECT_NEAR(r.period, truth, 1e-3);
    EXPECT_EQ(r.rule, period_rule::odd_even_differ);
    ASSERT_FALSE(r.candidates.empty());
    EXPECT_NEAR(r.candidates.front().period, truth / 2, 1e-3) << "the box search's own best";
    EXPECT_LT(std::abs(off_epoch(r.epoch, truth, 101.0)), 2e-3) << "the deeper eclipse is primary";

    const test::binary_stars twins{0.2, 0.2, 0.5, 0.5, 88.0};
    const period_result alike = period_find(
        test::model_series(twins, truth, 101.0, random_times(4000), 0.002), range(0.5, 5.0));
    // two equal eclipses cannot be told from one eclipse at half the orbit: the half, with the
    // twins' orbit named
    EXPECT_NEAR(alike.period, truth / 2, 1e-3);
    EXPECT_EQ(alike.rule, period_rule::one_eclipse);
    EXPECT_NEAR(alike.twin_period, truth, 1e-3);
}

} // namespace
