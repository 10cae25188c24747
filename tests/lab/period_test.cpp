// SPDX-License-Identifier: GPL-3.0-or-later
// The period search on series made from the windows' model: a satellite-like and a
// ground-based-like recovery, and the orbit told from half of it.
#include "lab/fit/eclipse_model.h"
#include "lab/input_error.h"
#include "lab/period/model_refine.h"
#include "lab/period/period_choice.h"
#include "lab/period/period_search.h"
#include "lab/phase/phase.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

// A small hot star grazed by a large cool one: one deep eclipse per orbit, the other faint.
// The model judges folds in phase bins; a fold at twice the orbit must not win only because
// its bins hide the scatter of the points within them.
TEST(PeriodSearch, ModelJudgeKeepsTheOrbitOfAGrazingEclipse) {
    constexpr double truth = 2.7704;
    struct row {
        double lum1; // lum2 = 1 - lum1
        double inclination;
        double noise;
    };
    for (const row& c : {row{0.47, 75.2, 0.0008}, row{0.47, 75.6, 0.002}, row{0.8, 76.0, 0.0008}}) {
        SCOPED_TRACE(testing::Message() << c.lum1 << ' ' << c.inclination << ' ' << c.noise);
        const time_series series =
            test::model_series({0.05, 0.21, c.lum1, 1.0 - c.lum1, c.inclination}, truth, 1001.79,
                               test::satellite_times(1000.0), c.noise);
        const period_result r = period_find_with_model(series, range(0.5, 10.0));
        ASSERT_TRUE(r.found);
        EXPECT_NEAR(r.period, truth, 1e-4 * truth) << period_rule_text(r.rule);
    }
}

// With the model judging, a fold showing one eclipse is read both ways with the same parameters:
// one eclipse an orbit (the companion too faint to show its own), or two eclipses at twice the
// period whose depths may differ. The better fit gives the orbit; the other reading is named
// while it fits about as well. Sharp eclipses in low noise must not favour the short reading
// because a fold at twice the period spreads each bin over twice the time.
TEST(PeriodSearch, ModelJudgeReadsOneEclipseOrTwoAlike) {
    struct row {
        const char* name;
        test::binary_stars stars;
        double period;
        double noise;
        bool twin; // the half with the orbit named as the twins' also counts
    };
    const std::vector<row> rows = {
        // depths 0.4 % to 3 % apart
        {"near twins, total", {0.0523, 0.0712, 0.3512, 0.6488, 89.6}, 4.6877, 0.0022, false},
        {"near twins, annular", {0.1275, 0.2227, 0.2483, 0.7517, 86.13}, 1.9083, 0.0014, false},
        {"near twins, partial", {0.1258, 0.0608, 0.8148, 0.1852, 83.07}, 4.7566, 0.0007, false},
        {"twins", {0.12, 0.12, 0.5, 0.5, 86.0}, 2.2, 0.001, true},
        {"faint companion", {0.15, 0.05, 0.999, 0.001, 89.0}, 3.1, 0.001, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const time_series series =
            test::model_series(c.stars, c.period, 1001.3, test::satellite_times(1000.0), c.noise);
        const period_result r = period_find_with_model(series, range(0.5, 10.0));
        ASSERT_TRUE(r.found);
        const bool orbit = std::abs(r.period / c.period - 1.0) < 1e-4;
        const bool half_twin_named = c.twin && std::abs(2.0 * r.period / c.period - 1.0) < 1e-4 &&
                                     std::abs(r.twin_period / c.period - 1.0) < 1e-4;
        EXPECT_TRUE(orbit || half_twin_named)
            << r.period << ' ' << period_rule_text(r.rule) << " twin " << r.twin_period;
    }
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

// The search scores every few trials of its grid first (on the nights' points binned coarser)
// and every trial only around the best peaks of those: its best must be the whole grid's best,
// also for the narrowest eclipses it expects (small stars, long periods, several seasons) and
// for sparse nights, where peaks are narrowest and noise peaks many.
TEST(PeriodSearch, SparsePassOverTheGridKeepsTheWholeGridsBest) {
    struct row {
        const char* name;
        test::binary_stars stars;
        double period;
        std::vector<double> times;
        double noise;
    };
    const std::vector<row> rows = {
        {"narrow eclipse", {0.03, 0.03, 0.5, 0.5, 90.0}, 9.1, test::ground_times(2459000.0), 0.12},
        {"faint eclipse",
         {0.05, 0.05, 0.8, 0.2, 89.0},
         3.3,
         test::ground_times(2459000.0, 5),
         0.06},
        {"sparse nights",
         {0.15, 0.2, 0.6, 0.4, 87.0},
         5.7,
         test::sparse_ground_times(2459000.0, 3),
         0.05},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const time_series series =
            test::model_series(c.stars, c.period, 2459000.3, c.times, c.noise);
        period_search_options options = range(0.5, 10.0);
        options.keep_periodogram = true;
        options.min_significance = 0.0;
        const period_result r = period_find(series, options);
        const auto [first, last] = std::minmax_element(c.times.begin(), c.times.end());
        const std::vector<double> grid = trial_frequencies(0.5, 10.0, *last - *first);
        const std::vector<double> scores = box_scores(series, grid);
        double sparse_best = 0.0;
        for (const period_candidate& trial : r.periodogram) {
            sparse_best = std::max(sparse_best, trial.score);
        }
        EXPECT_EQ(sparse_best, *std::max_element(scores.begin(), scores.end()));
        EXPECT_LT(r.periodogram.size(), grid.size() / 2);
        // the periodogram is shown, never consulted: the search finds the same without it
        options.keep_periodogram = false;
        const period_result without = period_find(series, options);
        EXPECT_EQ(without.period, r.period);
        EXPECT_EQ(without.significance, r.significance);
    }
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

// Two dips of the given depths and widths (fractions of the orbit) at phases 0 and
// `second_phase`, as an eccentric orbit places them: the model's circular orbit cannot.
time_series two_dips(double period, double depth1, double depth2, double second_phase, double width,
                     double noise) {
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, noise);
    time_series series;
    series.source = "dips";
    for (const double t : random_times(4000)) {
        const double phase = (t - 101.0) / period - std::floor((t - 101.0) / period);
        const auto dip = [&](double centre) {
            double d = std::abs(phase - centre);
            d = std::min(d, 1.0 - d) / (0.5 * width);
            return d < 1.0 ? 1.0 - d * d : 0.0;
        };
        series.time.push_back(t);
        series.flux.push_back(1.0 - depth1 * dip(0.0) - depth2 * dip(second_phase) + gauss(random));
    }
    return series;
}

// One eclipse a period, with the phases 0.005 to 0.03 left uncovered (gap) or with the points of
// phases 0.4 to 0.405 set 2.1 mmag low, 4.7 times their mean's noise: no second dip either way.
time_series one_dip_altered(double period, bool gap) {
    const time_series dip = two_dips(period, 0.3, 0.0, 0.5, 0.1, 0.002);
    time_series series;
    series.source = dip.source;
    for (std::size_t i = 0; i < dip.time.size(); ++i) {
        const double cycles = (dip.time[i] - 101.0) / period;
        const double phase = cycles - std::floor(cycles);
        if (gap && phase >= 0.005 && phase < 0.03) {
            continue;
        }
        series.time.push_back(dip.time[i]);
        series.flux.push_back(dip.flux[i] - (!gap && phase >= 0.4 && phase < 0.405 ? 0.0021 : 0.0));
    }
    return series;
}

time_series noise_only(double sigma) {
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, sigma);
    time_series series;
    series.source = "noise";
    for (const double t : random_times(4000)) {
        series.time.push_back(t);
        series.flux.push_back(1.0 + gauss(random));
    }
    return series;
}

// The observers' rule, case by case: which period, which rule, and the twins' orbit named only
// where the data cannot rule it out.
TEST(PeriodSearch, RuleForOneEclipseOrTwoTable) {
    constexpr double truth = 1.7;
    const auto model = [&](const test::binary_stars& stars) {
        return test::model_series(stars, truth, 101.0, random_times(4000), 0.002);
    };
    struct row {
        const char* name;
        time_series series;
        bool found;
        double period; // expected, when found
        period_rule rule;
        double twin; // expected twin period, 0 for none
    };
    const std::vector<row> rows = {
        // a small dim companion: 11 % primary, secondary of 0.1 % lost in the noise
        {"one eclipse seen", model({0.15, 0.05, 0.999, 0.001, 89.0}), true, truth,
         period_rule::one_eclipse, 2 * truth},
        // equal stars: the orbit cannot be told from half of it; the half, twins named
        {"twins", model({0.2, 0.2, 0.5, 0.5, 88.0}), true, truth / 2, period_rule::one_eclipse,
         truth},
        // 56 % deep and no secondary: an equal twin cannot hide more than half the light
        {"deep single eclipse", model({0.2, 0.15, 0.998, 0.002, 90.0}), true, truth,
         period_rule::deep_eclipse, 0.0},
        // unequal eclipses half an orbit apart: the box search's best is half the orbit
        {"primary and secondary alike in width", model({0.2, 0.2, 0.6, 0.4, 88.0}), true, truth,
         period_rule::odd_even_differ, 0.0},
        // an eccentric orbit: the secondary at phase 0.35
        {"eccentric", two_dips(truth, 0.3, 0.15, 0.35, 0.06, 0.002), true, truth,
         period_rule::two_eclipses, 0.0},
        {"one eclipse, phases uncovered in it", one_dip_altered(truth, true), true, truth,
         period_rule::one_eclipse, 2 * truth},
        {"one eclipse, one bin of noise low", one_dip_altered(truth, false), true, truth,
         period_rule::one_eclipse, 2 * truth},
        {"white noise", noise_only(0.002), false, 0.0, period_rule::none, 0.0},
        {"constant", noise_only(0.0), false, 0.0, period_rule::none, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const period_result found = period_find(r.series, range(0.5, 5.0));
        ASSERT_EQ(found.found, r.found) << "significance " << found.significance;
        EXPECT_EQ(found.rule, r.rule) << period_rule_text(found.rule);
        if (!r.found) {
            EXPECT_LT(found.significance, default_min_significance);
            continue;
        }
        EXPECT_GT(found.significance, 3 * default_min_significance);
        EXPECT_NEAR(found.period, r.period, 1e-3 * r.period);
        EXPECT_NEAR(found.twin_period, r.twin, 1e-3 * r.period);
        for (const period_candidate& c : found.candidates) {
            EXPECT_GE(c.period, 0.5);
            EXPECT_LE(c.period, 5.0);
        }
    }
}

// Two seasons a year apart of runs of 4 to 11 points on four nights in five.
std::vector<double> two_seasons(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> run(4, 11);
    std::vector<double> times;
    for (const double season : {0.0, 365.0}) {
        for (int night = 0; night < 200; ++night) {
            if (u(random) < 0.2) {
                continue;
            }
            const double start = 1000.0 + season + night + 0.1 + 0.2 * u(random);
            for (int i = run(random); i > 0; --i) {
                times.push_back(start + i * 10.0 / 1440.0);
            }
        }
    }
    return times;
}

// A small dark companion crossing its star, seen from the ground: one eclipse an orbit fits
// better than two at twice it where the whole fit judges, though a single solve from the grid's
// best valley at the orbit misses the eclipse's shape there and favours twice it. (Other draws
// of nights fit both readings alike, within what the doubled period's free depth ratio gains on
// noise, and may go either way.)
TEST(PeriodSearch, DarkCompanionKeepsItsOrbit) {
    constexpr double truth = 1.788;
    const test::binary_stars stars{0.1998, 0.0945, 0.9978, 0.0022, 85.52};
    for (const std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        const time_series series =
            test::model_series(stars, truth, 1000.39, two_seasons(seed), 0.008, seed);
        const period_result r = period_find_with_model(series, range(0.5, 10.0));
        ASSERT_TRUE(r.found);
        EXPECT_NEAR(r.period, truth, 1e-4 * truth) << period_rule_text(r.rule);
    }
}

// A search whose best peak is twice a one-eclipse orbit (a sparse series can line up there) folds
// two dips alike half an orbit apart: the choice starts from half the peak, one eclipse seen.
TEST(PeriodSearch, TwoDipsAlikeAtTheBestPeakAreOneEclipseTwice) {
    constexpr double truth = 1.7;
    const time_series series = two_dips(truth, 0.3, 0.0, 0.5, 0.06, 0.002);
    const double f = 1.0 / (2.0 * truth);
    const std::vector<double> frequencies = {0.99 * f, f, 1.01 * f};
    const std::vector<double> scores = {0.5, 1.0, 0.5};
    const std::vector<std::size_t> peaks = {1};
    period_result r;
    r.min_period = 0.5;
    r.max_period = 5.0;
    period_internal::period_choose(series, range(0.5, 5.0), {frequencies, scores, peaks, 0.02 * f},
                                   f, r);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.period, truth, 1e-3) << period_rule_text(r.rule);
    EXPECT_EQ(r.rule, period_rule::one_eclipse);
    EXPECT_NEAR(r.twin_period, 2 * truth, 2e-3);
}

// Every period reported lies in the range asked for, the range never passes the time span, and
// a doubling that would leave the range is said instead of done.
TEST(PeriodSearch, RangeKeptAndCappedAtTheSpan) {
    const test::binary_stars unequal{0.2, 0.2, 0.6, 0.4, 88.0};
    const time_series series = test::model_series(unequal, 1.7, 101.0, random_times(4000), 0.002);
    // the odd and even eclipses at 0.85 differ, but 1.7 lies beyond --max
    const period_result r = period_find(series, range(0.5, 1.2));
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.period, 0.85, 1e-3);
    EXPECT_EQ(r.rule, period_rule::odd_even_differ);
    ASSERT_FALSE(r.notes.empty());
    EXPECT_NE(r.notes.front().find("beyond the longest period searched"), std::string::npos);
    for (const period_candidate& c : r.candidates) {
        EXPECT_GE(c.period, 0.5);
        EXPECT_LE(c.period, 1.2);
    }
    // an orbit shorter than --min: the period found is a multiple, and the fold says so
    const period_result multiple = period_find(test::satellite_series(), range(3.0, 10.0));
    ASSERT_TRUE(multiple.found);
    EXPECT_NEAR(multiple.period, 2 * test::satellite_period, 1e-3);
    ASSERT_FALSE(multiple.notes.empty());
    EXPECT_NE(multiple.notes.back().find("dips per period"), std::string::npos);
    // a --max beyond the 20-day span is capped at the span, and said
    const period_result capped = period_find(series, range(0.5, 1e6));
    EXPECT_LE(capped.max_period, 20.0);
    EXPECT_FALSE(capped.notes.empty());
    // a range wholly beyond the span is refused, and so is one of more trials than can be
    // searched, before their memory is taken
    EXPECT_THROW(period_find(series, range(100.0, 1e6)), input_error);
    EXPECT_THROW(period_find(series, range(1e-12, 5.0)), input_error);
}

// The time-averaging factor: about 1 for white noise, and for noise shared by the points of a
// night, the ratio of the nights' scatter to what white noise would leave of it.
TEST(PeriodSearch, RedNoiseFactorSeesNoiseSharedWithinNights) {
    std::mt19937 random(3);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> time;
    std::vector<double> white;
    std::vector<double> red;
    for (int night = 0; night < 200; ++night) {
        const double shift = gauss(random); // the same for the whole night
        for (int k = 0; k < 16; ++k) {
            time.push_back(night + k * 0.01);
            const double e = gauss(random);
            white.push_back(e);
            red.push_back(e + shift);
        }
    }
    const std::vector<double> scales = {0.04, 0.08, 0.16};
    EXPECT_NEAR(red_noise_factor(time, white, scales), 1.0, 0.1);
    // bins of m points: the shift's variance 1 against (1 + 1) / m for the white part alone
    const double factor = red_noise_factor(time, red, scales);
    EXPECT_GT(factor, 1.5);
    EXPECT_LT(factor, 3.5);
}

// 100 days every 0.005 of a star of period 2.5, epoch 10.3 and radii 0.1 and 0.08, fraction 0.7,
// inclination 89, drawn with this model and Gaussian noise of 3e-4.
time_series eclipse_series(const model_setup& setup, const std::vector<double>& harmonic) {
    param_values star = param_defaults(setup.law);
    star[p_radius1] = 0.1;
    star[p_radius2] = 0.08;
    star[p_fraction] = 0.7;
    star[p_inclination] = 89.0;
    time_series series;
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 3e-4);
    for (int i = 0; i < 20000; ++i) {
        const double t = 0.005 * i;
        series.time.push_back(t);
        series.flux.push_back(model_value(star, setup, harmonic, fold_phase(t, 2.5, 10.3)) +
                              noise(random));
    }
    return series;
}

// Limb-darkened eclipses through 30-minute exposures. The uniform disks' template leaves
// structured residuals, which the red-noise factor rightly counts against its timing; refined
// with the star's own model the period and epoch are as right and several times sharper.
TEST(PeriodSearch, RefinementTakesTheStarsOwnModel) {
    constexpr double period = 2.5;
    constexpr double exposure = 30.0 / 1440.0;
    const auto model = [](double p) {
        fit_options options;
        options.model = {limb_law::quadratic, exposure / p, 5, 0};
        return options;
    };
    const time_series series = eclipse_series(model(period).model, {});
    const period_result uniform = period_find_with_model(series, range(1.0, 10.0));
    const period_result own = period_find_with_model(series, range(1.0, 10.0), model);
    for (const period_result* r : {&uniform, &own}) {
        ASSERT_TRUE(r->found);
        EXPECT_LT(std::abs(r->period - period), 3.0 * r->period_error) << r->period;
        EXPECT_LT(std::abs(off_epoch(r->epoch, period, 10.3)), 3.0 * r->epoch_error) << r->epoch;
    }
    EXPECT_LT(own.period_error, 0.4 * uniform.period_error);
    EXPECT_LT(own.epoch_error, 0.4 * uniform.epoch_error);
}

// Light that varies by 4.5 mmag between deep eclipses puts half the orbit below the light's
// median; the primary minimum is still at the eclipse (the variation's slope across it moves
// the centroid by a little), and the refined epoch is right within its uncertainty.
TEST(PeriodSearch, PrimaryMinimumAmongLightThatVaries) {
    model_setup setup;
    setup.harmonics = 1;
    const time_series series = eclipse_series(setup, {-0.002, 0.004});
    const primary_minimum minimum = primary_minimum_find(series, 2.5);
    EXPECT_LT(std::abs(off_epoch(minimum.epoch, 2.5, 10.3)), 0.001) << minimum.epoch;
    const period_result r = period_find_with_model(series, range(1.0, 10.0));
    ASSERT_TRUE(r.found);
    EXPECT_LT(std::abs(r.period - 2.5), 3.0 * r.period_error) << r.period;
    EXPECT_LT(std::abs(off_epoch(r.epoch, 2.5, 10.3)), 3.0 * r.epoch_error)
        << r.epoch << " +/- " << r.epoch_error;
}

// Ground series of two seasons a year apart: the fold at a period a little off the orbit puts
// the first season's eclipses and the second's at different phases, and the shape fitted there
// widens to hold both, which holds the refinement over every point at that period. The period
// reported is the one the model fits best, within its stated uncertainty, and that uncertainty
// stays a small one.
TEST(PeriodSearch, TwoSeasonsRefineToTheOrbitNotAWidenedFold) {
    struct row {
        test::binary_stars stars;
        double period;
        double epoch;
    };
    const std::vector<row> rows = {
        {{0.2252, 0.2045, 0.675, 0.325, 89.18}, 8.98559, 1002.190},
        {{0.2731, 0.2034, 0.794, 0.206, 86.57}, 3.99384, 1002.141},
        {{0.1531, 0.2311, 0.554, 0.446, 86.37}, 6.00824, 1000.393},
    };
    for (const row& r : rows) {
        for (const std::uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(r.period) + " seed " + std::to_string(seed));
            const time_series series =
                test::model_series(r.stars, r.period, r.epoch, two_seasons(seed), 0.007, seed);
            const period_result found = period_find_with_model(series, range(0.5, 10.0));
            ASSERT_TRUE(found.found);
            EXPECT_NEAR(found.period, r.period, 3.0 * found.period_error)
                << period_rule_text(found.rule);
            EXPECT_LT(found.period_error, 3e-5 * r.period);
        }
    }
}

} // namespace
