// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/eclipse_model.h"
#include "lab/fit/light_curve_fit.h"
#include "lab/fit/series_fit.h"
#include "lab/fit/trend.h"
#include "lab/input_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace dorvane::lab {
namespace {

// `count` times from `start`, `step` apart.
std::vector<double> run(double start, double step, int count) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i) {
        // Each time is start + i * step rather than a running sum, so rounding does not build up
        // along the run: run(10.0, 0.01, 500) ends at 10.0 + 499 * 0.01 = 14.99, the end the first
        // case expects.
        t.push_back(start + i * step);
    }
    return t;
}

// Parts are appended in the order given and are not sorted; the split test shuffles them anyway.
std::vector<double> joined(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Where series of each kind split, and where too small a stretch goes.
TEST(Trend, StretchesSplitAtLongGapsOnly) {
    // Both constants are in days: two minutes is 2 / 1440 of a day and half an hour is 0.5 / 24.
    constexpr double two_min = 2.0 / 1440.0;
    constexpr double half_hour = 0.5 / 24.0;
    // One input series with the trend degree to pass in, and the stretches expected back, ordered
    // by their first time.
    struct split_case {
        const char* what;
        std::vector<double> time;
        int degree;
        std::vector<trend_stretch> want;
    };
    // In the mission case the 10-minute break leaves the first orbit as one stretch of 2000
    // points, while the gap of about 2.2 days to 5.0 splits. With degree 2, nights of 8 points are
    // expected to merge into one stretch of 24. In the last case the point at 1.5 lies 0.51 after
    // 0.99 but only 0.3 before 1.8, so the second stretch begins at 1.5 and holds 101 points.
    const std::vector<split_case> cases = {
        {"evenly spaced: one stretch", run(10.0, 0.01, 500), 2, {{10.0, 14.99, 500}}},
        {"a mission's two orbits, a 10-minute pointing break in the first",
         joined({run(0.0, two_min, 1000), run(1000 * two_min + 10.0 / 1440.0, two_min, 1000),
                 run(5.0, two_min, 1000)}),
         2,
         {{0.0, 1000 * two_min + 10.0 / 1440.0 + 999 * two_min, 2000},
          {5.0, 5.0 + 999 * two_min, 1000}}},
        {"30-minute cadence: a 3-hour gap stays, a day's gap splits",
         joined({run(0.0, half_hour, 100), run(100 * half_hour + 3.0 / 24.0, half_hour, 100),
                 run(10.0, half_hour, 100)}),
         1,
         {{0.0, 100 * half_hour + 3.0 / 24.0 + 99 * half_hour, 200},
          {10.0, 10.0 + 99 * half_hour, 100}}},
        {"three ground nights of 8 points, degree 0: a stretch each",
         joined({run(0.30, 0.01, 8), run(1.31, 0.01, 8), run(2.32, 0.01, 8)}),
         0,
         {{0.30, 0.37, 8}, {1.31, 1.38, 8}, {2.32, 2.39, 8}}},
        {"the same nights, degree 2: 8 points are too few for 3 coefficients",
         joined({run(0.30, 0.01, 8), run(1.31, 0.01, 8), run(2.32, 0.01, 8)}),
         2,
         {{0.30, 2.39, 24}}},
        {"a lone point joins the nearer stretch",
         joined({run(0.0, 0.01, 100), {1.5}, run(1.8, 0.01, 100)}),
         1,
         {{0.0, 0.99, 100}, {1.5, 2.79, 101}}},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed seed 5 keeps the shuffle repeatable; because the times arrive out of order,
        // trend_stretches has to order them itself to give the expected stretches.
        std::vector<double> shuffled = c.time;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
        const std::vector<trend_stretch> got = trend_stretches(shuffled, c.degree);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t s = 0; s < got.size(); ++s) {
            // Stretch bounds are expected to be input times, so they are compared at 1e-12.
            EXPECT_NEAR(got[s].begin, c.want[s].begin, 1e-12);
            EXPECT_NEAR(got[s].end, c.want[s].end, 1e-12);
            EXPECT_EQ(got[s].points, c.want[s].points);
        }
    }
}

// Two stretches of a series, each with its own quadratic trend (the second at a level of its
// own): the fit with a trend of degree 2 finds the binary and the trend, within 3σ, on the
// points and on time bins.
class TrendFit : public ::testing::Test {
protected:
    static constexpr double period = 2.3456;
    // The same noise is both the spread of the added Gaussian scatter and each point's sigma, so a
    // correct fit should give chi2 per dof near 1 (checked in expect_recovered). Of the six trend
    // values, 1.0 and 1.012 are the levels of the two stretches.
    static constexpr double noise = 0.001;
    // per stretch c_0, c_1, c_2 of Legendre terms over the stretch; the first c_0 is 1
    static constexpr std::array<double, 6> trend = {1.0, 0.004, -0.003, 1.012, -0.002, 0.0025};

    void SetUp() override {
        // truth starts from the uniform limb-law defaults; only its first windows_param_count
        // entries are then overwritten by geometry.
        truth = param_defaults(limb_law::uniform);
        const param_values geometry = {0.15, 0.25, 0.7, 86.0, 0.0, 1.0};
        std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
        // Two runs of 2000 points each at 0.005 apart span 100.0 to 109.995 and 113.0 to 122.995;
        // the stretch list below names the same bounds for trend_value.
        const std::vector<double> times =
            joined({run(100.0, 0.005, 2000), run(113.0, 0.005, 2000)});
        const std::vector<trend_stretch> stretches = {{100.0, 100.0 + 1999 * 0.005, 2000},
                                                      {113.0, 113.0 + 1999 * 0.005, 2000}};
        std::mt19937_64 random(7);
        std::normal_distribution<double> gauss(0.0, noise);
        for (const double t : times) {
            // This is the fractional part of t / period, in [0, 1): at t = 100, 100 / 2.3456 =
            // 42.633, so the phase is about 0.633.
            const double phase = t / period - std::floor(t / period);
            data.time.push_back(t);
            data.phase.push_back(phase);
            // The trend multiplies the eclipse model, which is built with default setup and no
            // harmonic terms, and the noise is then added.
            data.intensity.push_back(model_value(truth, model_setup{}, {}, phase) *
                                         trend_value(2, stretches, trend, t) +
                                     gauss(random));
            data.sigma.push_back(noise);
        }
        // The fit's detrend option is given the trend's degree, 2; setting it to -1 turns the
        // trend off.
        options.detrend = 2;
    }

    void expect_recovered(const fit_result& fit) {
        std::printf("chi2/dof %.4f\n", fit.chi2_per_dof);
        EXPECT_NEAR(fit.chi2_per_dof, 1.0, 0.1);
        // Each window parameter must be fitted, and must land within three of its own sigmas of
        // the value used to make the data.
        for (int i = 0; i < windows_param_count; ++i) {
            SCOPED_TRACE(std::string(param_names[i]));
            ASSERT_EQ(fit.params[i].status, param_status::fitted);
            EXPECT_LE(std::abs(fit.params[i].value - truth[i]), 3.0 * fit.params[i].sigma);
        }
        ASSERT_EQ(fit.trend.degree, 2);
        ASSERT_EQ(fit.trend.stretches.size(), 2u);
        // Two stretches with three coefficients each give the six entries of trend.
        ASSERT_EQ(fit.trend.coefficients.size(), trend.size());
        // The first stretch's c_0 is held at exactly 1 and marked fixed, so only the other five
        // coefficients are fitted.
        EXPECT_EQ(fit.trend.coefficients[0].value, 1.0);
        EXPECT_EQ(fit.trend.coefficients[0].status, param_status::fixed);
        for (std::size_t j = 1; j < trend.size(); ++j) {
            SCOPED_TRACE("c" + std::to_string(j));
            const param_result& c = fit.trend.coefficients[j];
            ASSERT_EQ(c.status, param_status::fitted);
            EXPECT_GT(c.sigma, 0.0);
            EXPECT_LE(std::abs(c.value - trend[j]), 3.0 * c.sigma);
        }
    }

    param_values truth{};
    observations data;
    fit_options options;
};

TEST_F(TrendFit, RecoversBinaryAndTrendPerStretch) {
    const fit_result fit = light_curve_fit(data, options);
    expect_recovered(fit);
    // without the trend the same data cannot be fitted to their noise
    options.detrend = -1;
    // With the trend turned off, the stretch level 1.012 and the slopes are left in the residuals,
    // so chi2 per dof must exceed 5.
    EXPECT_GT(light_curve_fit(data, options).chi2_per_dof, 5.0);
}

TEST_F(TrendFit, RecoversThemOnTimeBinsToo) {
    // The same checks as for the point fit, applied to a fit on time bins.
    expect_recovered(light_curve_fit_in_time_bins(data, options));
}

// The refits of residual permutation keep the times, and with them the trend.
TEST_F(TrendFit, ResidualPermutationRefitsTheTrend) {
    // The fit starts at the true values and skips the global stage; 8 draws are enough to show
    // that every fitted coefficient gets a positive, finite sigma.
    options.start = truth;
    options.global_stage = false;
    options.errors = error_method::residual_permutation;
    options.monte_carlo_draws = 8;
    const fit_result fit = light_curve_fit(data, options);
    for (std::size_t j = 1; j < fit.trend.coefficients.size(); ++j) {
        EXPECT_GT(fit.trend.coefficients[j].sigma, 0.0) << j;
        EXPECT_TRUE(std::isfinite(fit.trend.coefficients[j].sigma)) << j;
    }
}

// A trend without an eclipse is no eclipse: the test of whether the data show one weighs the
// model against the trend alone, not against a constant.
TEST_F(TrendFit, TrendAloneShowsNoEclipse) {
    const std::vector<trend_stretch> stretches = {{100.0, 100.0 + 1999 * 0.005, 2000},
                                                  {113.0, 113.0 + 1999 * 0.005, 2000}};
    std::mt19937_64 random(8);
    std::normal_distribution<double> gauss(0.0, noise);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Intensities are rebuilt from the trend and fresh noise (seed 8) with no eclipse at all.
        data.intensity[i] = trend_value(2, stretches, trend, data.time[i]) + gauss(random);
    }
    const fit_result fit = light_curve_fit(data, options);
    // 25.7 is the same threshold that the eclipse case must exceed further down.
    EXPECT_LT(fit.eclipse_significance, 25.7);
    EXPECT_EQ(fit.params[p_radius1].status, param_status::no_eclipse);
    // With no eclipse to fit, the scale is expected to stay at 1 within 3 sigma, since the trend
    // alone carries the level.
    EXPECT_NEAR(fit.params[p_scale].value, 1.0, 3.0 * fit.params[p_scale].sigma);
}

// Light that varies in phase is no eclipse either: with --harmonics the test weighs the model
// against the harmonics (and the trend) alone, while an eclipse under the same light is still
// found.
TEST_F(TrendFit, HarmonicsAloneShowNoEclipse) {
    const std::vector<trend_stretch> stretches = {{100.0, 100.0 + 1999 * 0.005, 2000},
                                                  {113.0, 113.0 + 1999 * 0.005, 2000}};
    // With harmonics = 1 the model takes two harmonic values, and the fit must return two (checked
    // below).
    const std::vector<double> harmonic = {0.004, -0.006};
    model_setup setup;
    setup.harmonics = 1;
    struct light_case {
        const char* what;
        bool eclipse;
        int detrend;
    };
    const std::vector<light_case> cases = {
        {"a sine in phase", false, -1},
        {"a sine in phase on a trend", false, 2},
        {"an eclipse with the sine, on a trend", true, 2},
    };
    for (const light_case& c : cases) {
        SCOPED_TRACE(c.what);
        param_values p = truth;
        // An inclination of 30.0 is what these cases use for light with no eclipse; the eclipse
        // case keeps the true inclination.
        p[p_inclination] = c.eclipse ? truth[p_inclination] : 30.0;
        // Reseeding with 9 in each case gives every case the same noise.
        std::mt19937_64 random(9);
        std::normal_distribution<double> gauss(0.0, noise);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The trend is applied only when the case fits one; the first case's light is flat
            // apart from the sine.
            const double t = c.detrend >= 0 ? trend_value(2, stretches, trend, data.time[i]) : 1.0;
            data.intensity[i] = model_value(p, setup, harmonic, data.phase[i]) * t + gauss(random);
        }
        options.model.harmonics = 1;
        options.detrend = c.detrend;
        const fit_result fit = light_curve_fit(data, options);
        ASSERT_EQ(fit.harmonic.size(), 2u);
        if (!c.eclipse) {
            EXPECT_LT(fit.eclipse_significance, 25.7);
            EXPECT_EQ(fit.params[p_radius1].status, param_status::no_eclipse);
            EXPECT_NEAR(fit.params[p_scale].value, 1.0, 3.0 * fit.params[p_scale].sigma);
            // the harmonics count from the fitted shift, which no eclipse fixes: their amplitude
            const double amplitude = std::hypot(fit.harmonic[0].value, fit.harmonic[1].value);
            // The expected amplitude is hypot(0.004, -0.006) = sqrt(0.000052), about 0.00721,
            // allowed to differ by three times the larger of the two sigmas.
            EXPECT_NEAR(amplitude, std::hypot(harmonic[0], harmonic[1]),
                        3.0 * std::max(fit.harmonic[0].sigma, fit.harmonic[1].sigma));
            continue;
        }
        EXPECT_GT(fit.eclipse_significance, 25.7);
        for (int i = 0; i < windows_param_count; ++i) {
            SCOPED_TRACE(std::string(param_names[i]));
            ASSERT_EQ(fit.params[i].status, param_status::fitted);
            EXPECT_LE(std::abs(fit.params[i].value - truth[i]), 3.0 * fit.params[i].sigma);
        }
        // With an eclipse present, each harmonic value is checked on its own rather than through
        // the amplitude.
        for (std::size_t j = 0; j < 2; ++j) {
            EXPECT_LE(std::abs(fit.harmonic[j].value - harmonic[j]), 3.0 * fit.harmonic[j].sigma);
        }
    }
}

TEST_F(TrendFit, PointsWithoutTimesAreRefused) {
    // Clearing the times while the detrend option stays at 2 must make the fit throw input_error;
    // if it returns, the test fails.
    data.time.clear();
    try {
        light_curve_fit(data, options);
        FAIL() << "fitted a trend in time without times";
    } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("needs each point's time"), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace dorvane::lab
