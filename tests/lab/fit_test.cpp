// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"
#include "lab/input_error.h"
#include "tests/lab/synthetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace dorvane::lab {
namespace {

using testing::noise;
using testing::poor_start;
using testing::synthetic;
using testing::truth;

// Every fitted value lies within `k` stated standard deviations of the truth.
void expect_within(const fit_result& fit, const std::array<double, windows_param_count>& sigma,
                   double k) {
    for (int i = 0; i < windows_param_count; ++i) {
        SCOPED_TRACE(std::string(param_names[i]));
        ASSERT_EQ(fit.params[i].status, param_status::fitted);
        EXPECT_LE(std::abs(fit.values[i] - truth[i]), k * sigma[i])
            << "want " << truth[i] << " got " << fit.values[i] << " sigma " << sigma[i];
    }
}

std::array<double, windows_param_count> sigmas(const fit_result& fit) {
    std::array<double, windows_param_count> out{};
    for (int i = 0; i < windows_param_count; ++i) {
        out[i] = fit.params[i].sigma;
    }
    return out;
}

TEST(LightCurveFit, RecoversTheModelFromAPoorStart) {
    std::mt19937_64 random(11);
    const observations data = synthetic(truth, noise, random);
    fit_options options;
    options.start = poor_start;
    const fit_result fit = light_curve_fit(data, options);
    for (int i = 0; i < windows_param_count; ++i) {
        std::printf("%-12s %.6f +- %.6f (true %.6f)\n", std::string(param_names[i]).c_str(),
                    fit.values[i], fit.params[i].sigma, truth[i]);
    }
    std::printf("chi2/dof %.4g rms %.4g\n", fit.chi2_per_dof, fit.rms);
    EXPECT_TRUE(fit.converged) << fit.solver_report;
    expect_within(fit, sigmas(fit), 3.0);
    EXPECT_NEAR(fit.rms, noise, 0.1 * noise);
}

} // namespace
} // namespace dorvane::lab

namespace dorvane::lab {
namespace {

using testing::noise;
using testing::synthetic;
using testing::truth;

// Over many noisy realisations the stated 1σ interval holds the truth about 68 % of the time.
// Each realisation starts the local solve at the truth: finding the global best is the recovery
// test's business, this one asks only whether the uncertainties are honest.
TEST(LightCurveFit, StatedUncertaintiesCoverTheTruthAsOftenAsTheyShould) {
    constexpr int realisations = 200;
    std::mt19937_64 random(2024);
    fit_options options;
    options.start = truth;
    options.global_stage = false;
    std::array<int, windows_param_count> covered{};
    for (int k = 0; k < realisations; ++k) {
        const fit_result fit = light_curve_fit(synthetic(truth, noise, random), options);
        for (int i = 0; i < windows_param_count; ++i) {
            ASSERT_EQ(fit.params[i].status, param_status::fitted) << "realisation " << k;
            covered[i] += std::abs(fit.values[i] - truth[i]) <= fit.params[i].sigma ? 1 : 0;
        }
    }
    for (int i = 0; i < windows_param_count; ++i) {
        const double share = 100.0 * covered[i] / realisations;
        std::printf("%-12s covered in %.1f %%\n", std::string(param_names[i]).c_str(), share);
        EXPECT_GE(share, 60.0) << param_names[i];
        EXPECT_LE(share, 76.0) << param_names[i];
    }
}

// 5 % of the points replaced by wild values: the Cauchy loss keeps every value within 3σ of the
// truth, σ being what the clean data's fit states.
TEST(LightCurveFit, CauchyLossShrugsOffOutliers) {
    std::mt19937_64 random(7);
    const observations clean = synthetic(truth, noise, random);
    const fit_result clean_fit = light_curve_fit(clean, fit_options{});
    ASSERT_TRUE(clean_fit.all_determined());

    observations wild = clean;
    std::uniform_real_distribution<double> anywhere(0.0, 1.0);
    std::uniform_real_distribution<double> wild_value(0.0, 2.0);
    int replaced = 0;
    for (std::size_t i = 0; i < wild.size(); ++i) {
        if (anywhere(random) < 0.05) {
            wild.intensity[i] = wild_value(random);
            ++replaced;
        }
    }
    ASSERT_GT(replaced, 30);
    fit_options robust;
    robust.loss = loss_kind::cauchy;
    robust.loss_scale = 3.0 * noise;
    const fit_result fit = light_curve_fit(wild, robust);
    for (int i = 0; i < windows_param_count; ++i) {
        SCOPED_TRACE(std::string(param_names[i]));
        EXPECT_LE(std::abs(fit.values[i] - truth[i]), 3.0 * clean_fit.params[i].sigma)
            << "want " << truth[i] << " got " << fit.values[i];
    }
    // without the loss the same data pull the fit away
    const fit_result plain = light_curve_fit(wild, fit_options{});
    double worst = 0.0;
    for (int i = 0; i < windows_param_count; ++i) {
        worst = std::max(worst, std::abs(plain.values[i] - truth[i]) / clean_fit.params[i].sigma);
    }
    EXPECT_GT(worst, 3.0);
}

} // namespace
} // namespace dorvane::lab

namespace dorvane::lab {
namespace {

observations points_where(const observations& all, bool (*keep)(double phase)) {
    observations out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (keep(all.phase[i])) {
            out.phase.push_back(all.phase[i]);
            out.intensity.push_back(all.intensity[i]);
        }
    }
    return out;
}

// Data that cannot determine some parameters: which ones, and that none of them gets an
// uncertainty.
TEST(LightCurveFit, NamesWhatTheDataDoNotDetermine) {
    std::mt19937_64 random(5);
    const observations eclipsing = testing::synthetic(testing::truth, testing::noise, random);
    const observations flat =
        testing::synthetic({0.1, 0.1, 0.5, 30.0, 0.0, 1.0}, testing::noise, random);
    struct undetermined_case {
        const char* name;
        observations data;
        fit_options options;
        std::array<param_status, windows_param_count> want;
    };
    using enum param_status;
    fit_options fraction_fixed;
    fraction_fixed.fixed[p_fraction] = 0.7;
    const std::vector<undetermined_case> cases = {
        {"flat data",
         flat,
         {},
         {no_eclipse, no_eclipse, no_eclipse, no_eclipse, no_eclipse, fitted}},
        {"only the phases between the eclipses",
         points_where(eclipsing,
                      [](double p) { return (p > 0.1 && p < 0.4) || (p > 0.6 && p < 0.9); }),
         {},
         {no_eclipse, no_eclipse, no_eclipse, no_eclipse, no_eclipse, fitted}},
        {"a held parameter is reported as held",
         eclipsing,
         fraction_fixed,
         {fitted, fitted, fixed, fitted, fitted, fitted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fit_result fit = light_curve_fit(c.data, c.options);
        for (int i = 0; i < windows_param_count; ++i) {
            SCOPED_TRACE(std::string(param_names[i]));
            EXPECT_EQ(fit.params[i].status, c.want[i]);
        }
        EXPECT_EQ(fit.all_determined(), c.want[0] == fitted);
    }
}

// An edge-on orbit ends at 90°, where the curve changes only with the square of the distance
// from it and the covariance has nothing to say: the uncertainty is where χ², the inclination
// held there and the rest refitted, has grown by about 1.
TEST(LightCurveFit, EdgeOnInclinationHasTheUncertaintyOfItsChi2) {
    const param_values edge_on = {0.2, 0.3, 0.6, 90.0, 0.0, 1.0};
    std::mt19937_64 random(5);
    const observations data = synthetic(edge_on, noise, random, 500);
    const fit_result fit = light_curve_fit(data, fit_options{});
    ASSERT_EQ(fit.params[p_inclination].status, param_status::fitted);
    EXPECT_NEAR(fit.values[p_inclination], 90.0, 1e-4);
    const double sigma = fit.params[p_inclination].sigma;
    ASSERT_GT(sigma, 0.0);
    EXPECT_EQ(fit.params[p_radius1].status, param_status::fitted);
    EXPECT_LE(std::abs(fit.values[p_radius1] - 0.2), 3.0 * fit.params[p_radius1].sigma);

    fit_options held;
    held.global_stage = false;
    held.start = fit.values;
    held.fixed[p_inclination] = 90.0 - sigma;
    const fit_result away = light_curve_fit(data, held);
    // χ² in units of the noise, each fit's own scatter standing for the points' errors
    const double n = static_cast<double>(data.size());
    const double delta =
        (away.chi2_per_dof * (n - 5) - fit.chi2_per_dof * (n - 6)) / fit.chi2_per_dof;
    EXPECT_GT(delta, 0.6);
    EXPECT_LT(delta, 1.8);
}

// A constant light with errors of 0.002, one point of which is changed.
observations flat(double phase, double intensity, double sigma) {
    observations data;
    for (int i = 0; i < 40; ++i) {
        data.phase.push_back(i / 40.0);
        data.intensity.push_back(1.0);
        data.sigma.push_back(0.002);
    }
    data.phase[7] = phase;
    data.intensity[7] = intensity;
    data.sigma[7] = sigma;
    return data;
}

observations unweighted(observations data) {
    data.sigma.clear();
    return data;
}

// Refused with a message rather than followed into an overflow, a failed solve or a crash.
TEST(LightCurveFit, RefusesDataItCannotFit) {
    struct bad_case {
        const char* name;
        observations data;
        const char* message; // the start of the message
    };
    const std::vector<bad_case> cases = {
        {"fewer points than parameters",
         {{0.0, 0.1, 0.2, 0.3, 0.4}, {1, 1, 1, 1, 1}, {}, {}},
         "5 points, but 6 free parameters need at least 7 (hold some with --fix)"},
        {"an error of 0",
         {{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7},
          {1, 1, 1, 1, 1, 1, 1, 1},
          {1, 1, 1, 0, 1, 1, 1, 1},
          {}},
         "point 4 (phase 0.3): its error 0 is not a number above 0"},
        {"an error whose squared weight overflows", flat(0.175, 1.0, 1e-200),
         "point 8 (phase 0.175): its error 1e-200 is below 1e-10 of the intensities' typical "
         "size 1"},
        {"an error finer than any measurement", flat(0.175, 1.0, 1e-12),
         "point 8 (phase 0.175): its error 1e-12 is below"},
        {"a phase that is not a number", flat(NAN, 1.0, 0.002),
         "point 8 (phase nan): its phase or intensity is not a finite number"},
        {"a residual whose square overflows: the solver fails", unweighted(flat(0.175, 1e200, 1)),
         "the solver failed, so there is no fit: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            light_curve_fit(c.data, fit_options{});
            ADD_FAILURE() << "no error";
        } catch (const input_error& e) {
            EXPECT_TRUE(std::string_view(e.what()).starts_with(c.message)) << e.what();
        }
    }
}

// A fixed value is held exactly as given, or refused with the bound it breaks; the free radius
// fits into the room a fixed one leaves.
TEST(LightCurveFit, HoldsFixedValuesExactlyOrRefusesThem) {
    std::mt19937_64 random(5);
    const observations data = synthetic(truth, noise, random, 300);
    struct held {
        std::optional<double> radius1, radius2, scale;
    };
    for (const held h : {held{0.5, 0.49, {}}, held{0.99, {}, {}}, held{{}, 1e-9, 1e-9}}) {
        fit_options options;
        options.fixed[p_radius1] = h.radius1;
        options.fixed[p_radius2] = h.radius2;
        options.fixed[p_scale] = h.scale;
        const fit_result fit = light_curve_fit(data, options);
        for (const int i : {p_radius1, p_radius2, p_scale}) {
            if (options.fixed[i]) {
                EXPECT_EQ(fit.values[i], *options.fixed[i]) << param_names[i];
                EXPECT_EQ(fit.params[i].status, param_status::fixed);
            }
        }
        EXPECT_LT(fit.values[p_radius1] + fit.values[p_radius2], 1.0);
    }

    struct refused {
        std::optional<double> radius1, radius2;
        const char* problem;
    };
    for (const refused r :
         {refused{0.6, 0.5,
                  "radius1 0.6 + radius2 0.5 = 1.1: the sum of the radii must be below 1"},
          refused{{},
                  0.99995,
                  "radius2 0.99995: a fixed radius must be below 0.9999 so that radius1, still "
                  "fitted, has room below 1 minus it"}}) {
        fit_options options;
        options.fixed[p_radius1] = r.radius1;
        options.fixed[p_radius2] = r.radius2;
        EXPECT_EQ(fixed_values_problem(options.fixed), r.problem);
        EXPECT_THROW(light_curve_fit(data, options), input_error);
    }
}

} // namespace
} // namespace dorvane::lab

#include "lab/fit/visible_gradient.h"

#include <ceres/jet.h>

namespace dorvane::lab {
namespace {

// The closed-form derivatives the fit uses against automatic ones through the same geometry,
// over every regime: apart, partial either way round the chord, inside, either star in front.
TEST(VisibleGradient, AgreesWithAutomaticDerivativesOfTheGeometry) {
    using jet = ceres::Jet<double, 3>;
    int compared = 0;
    for (const double r1 : {0.1, 0.25, 0.4}) {
        for (const double r2 : {0.15, 0.25, 0.45}) {
            for (double d = 0.01; d < r1 + r2 + 0.05; d += 0.013) {
                for (const bool front : {false, true}) {
                    SCOPED_TRACE("r1 " + std::to_string(r1) + " r2 " + std::to_string(r2) + " d " +
                                 std::to_string(d) + (front ? " star1 in front" : ""));
                    const visible_gradient g = visible_with_gradient(r1, r2, d, front);
                    const auto seen = visible_at_distance(jet(r1, 0), jet(r2, 1), jet(d, 2), front);
                    EXPECT_NEAR(g.seen.star1, seen.star1.a, 1e-14);
                    EXPECT_NEAR(g.seen.star2, seen.star2.a, 1e-14);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_NEAR(g.star1[k], seen.star1.v[k], 1e-9 * (1 + std::abs(g.star1[k])));
                        EXPECT_NEAR(g.star2[k], seen.star2.v[k], 1e-9 * (1 + std::abs(g.star2[k])));
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 300);
}

} // namespace
} // namespace dorvane::lab
