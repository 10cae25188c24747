// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/eclipse_model.h"
#include "lab/fit/light_curve_fit.h"
#include "lab/fit/limb_darkening.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace dorvane::lab {
namespace {

// With e cos ω = e sin ω = 0 the model is the windows' one bit for bit, and a tiny eccentricity
// moves it by no more than its size.
TEST(EclipseModel, CircularIsTheWindowsModelAndTheEccentricOneTendsToIt) {
    param_values p = param_defaults(limb_law::uniform);
    const param_values windows = {0.2, 0.3, 0.6, 87.0, 0.01, 1.3};
    std::copy(windows.begin(), windows.begin() + windows_param_count, p.begin());
    param_values nearly = p;
    nearly[p_e_cos_w] = 1e-9;
    nearly[p_e_sin_w] = -1e-9;
    for (int k = 0; k <= 400; ++k) {
        const double phase = k / 400.0;
        EXPECT_EQ(model_value(p, model_setup{}, {}, phase), model_intensity(p, phase)) << phase;
        EXPECT_NEAR(model_value(nearly, model_setup{}, {}, phase), model_intensity(p, phase), 1e-7)
            << phase;
    }
}

// The secondary eclipse of an eccentric orbit lies where the orbit puts it: at phase
// 0.5 + (2/π) e cos ω to first order in e (the classical displacement of the secondary
// minimum), the primary staying at 0.
TEST(EclipseModel, SecondaryEclipseMovesWithECosOmega) {
    for (const auto& [e_cos_w, e_sin_w] : {std::pair{0.02, -0.05}, std::pair{-0.01, 0.03}}) {
        const auto closest = [&](double from, double to) {
            double best = from;
            double least = INFINITY;
            for (int k = 0; k <= 200000; ++k) {
                const double phase = from + (to - from) * k / 200000.0;
                const double d = sky_at(e_cos_w, e_sin_w, std::cos(89.0 * M_PI / 180.0), phase).d;
                if (d < least) {
                    least = d;
                    best = phase;
                }
            }
            return best;
        };
        const double e2 = e_cos_w * e_cos_w + e_sin_w * e_sin_w;
        EXPECT_NEAR(closest(-0.1, 0.1), 0.0, 2e-3);
        EXPECT_NEAR(closest(0.4, 0.6), 0.5 + (2.0 / M_PI) * e_cos_w, 2.0 * e2 + 2e-4);
    }
}

// The recovery case: quadratic limb darkening, 30-minute exposures over 3-hour eclipses of a
// 3-day orbit, e cos ω = 0.02, e sin ω = −0.05, 3 % third light and a 2 mmag sine in phase,
// 1 mmag noise, fitted from a poor start: every free parameter within 3σ of the truth.
TEST(EclipseModel, RecoversTheWholeModelFromAPoorStart) {
    const test::model_recovery recovery = test::model_recovery_case();
    const observations& data = recovery.data;
    const fit_options& options = recovery.options;
    const param_values& truth = recovery.truth;
    const std::vector<double>& harmonic = recovery.harmonic;
    const fit_result fit = light_curve_fit(data, options);
    std::printf("chi2/dof %.4f, %zu alternatives\n", fit.chi2_per_dof, fit.alternatives.size());
    EXPECT_TRUE(fit.converged) << fit.solver_report;
    for (int i = 0; i < param_count; ++i) {
        const param_result& p = fit.params[i];
        std::printf("%-12s %.6f +- %.6f (true %.6f)\n", std::string(param_names[i]).c_str(),
                    p.value, p.sigma, truth[i]);
        if (i >= windows_param_count && !options.freed[i]) {
            EXPECT_EQ(p.status, param_status::fixed);
            continue;
        }
        SCOPED_TRACE(std::string(param_names[i]));
        EXPECT_EQ(p.status, param_status::fitted);
        EXPECT_LE(std::abs(p.value - truth[i]), 3.0 * p.sigma);
    }
    ASSERT_EQ(fit.harmonic.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_LE(std::abs(fit.harmonic[j].value - harmonic[j]), 3.0 * fit.harmonic[j].sigma);
    }
    // the derived ratio of the radii, with its propagated σ
    EXPECT_LE(std::abs(fit.derived[d_k].value - 0.05 / 0.08), 3.0 * fit.derived[d_k].sigma);
    EXPECT_GT(fit.derived[d_k].sigma, 0.0);
    EXPECT_NEAR(fit.chi2_per_dof, 1.0, 0.1);
}

// The curve is the same at i and 180° − i, so its slope in i vanishes at 90°: a solve that
// starts edge-on, or runs into 90° on its way, must still reach a solution on either side.
TEST(EclipseModel, FitsNearEdgeOnFromEitherSide) {
    model_setup setup;
    setup.law = limb_law::quadratic;
    struct {
        double truth;
        double start;
    } const cases[] = {{88.0, 90.0}, {89.6, 86.0}, {89.3, 90.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.truth);
        param_values truth = param_defaults(setup.law);
        const param_values geometry = {0.1, 0.08, 0.6, c.truth, 0.0, 1.0};
        std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
        std::mt19937_64 random(7);
        std::normal_distribution<double> gauss(0.0, 0.001);
        observations data;
        for (int i = 0; i < 2000; ++i) {
            const double phase = (i + 0.5) / 2000.0;
            data.phase.push_back(phase);
            data.intensity.push_back(model_value(truth, setup, {}, phase) + gauss(random));
            data.sigma.push_back(0.001);
        }
        fit_options options;
        options.model = setup;
        options.global_stage = false;
        param_values start = truth;
        start[p_radius1] = 0.12;
        start[p_radius2] = 0.06;
        start[p_inclination] = c.start;
        options.start = start;
        const fit_result fit = light_curve_fit(data, options);
        EXPECT_LE(fit.values[p_inclination], 90.0);
        EXPECT_NEAR(fit.chi2_per_dof, 1.0, 0.1);
        for (const int i : {p_radius1, p_radius2, p_inclination}) {
            SCOPED_TRACE(std::string(param_names[i]));
            ASSERT_EQ(fit.params[i].status, param_status::fitted);
            EXPECT_LE(std::abs(fit.values[i] - truth[i]), 3.0 * fit.params[i].sigma);
        }
    }
}

// Noise that wanders in time (a random walk of 1 mmag a day on 1 mmag of white noise, the
// points' errors saying only the latter) moves the eclipses' levels from one to the next; the
// covariance, which takes every point's noise as independent and of its error, cannot see that,
// and the residuals shifted in time order can.
TEST(EclipseModel, ResidualPermutationSeesNoiseCorrelatedInTime) {
    const model_setup setup;
    param_values truth = param_defaults(limb_law::uniform);
    const param_values geometry = {0.15, 0.25, 0.7, 86.0, 0.0, 1.0};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
    constexpr double period = 4.0;
    constexpr double step = 0.01; // days, over a month
    std::mt19937_64 random(21);
    std::normal_distribution<double> gauss(0.0, 1.0);
    observations data;
    double walk = 0.0; // mag
    for (int i = 0; i < 3000; ++i) {
        const double time = 1000.0 + i * step;
        walk += 0.001 * std::sqrt(step) * gauss(random);
        const double phase = time / period - std::floor(time / period);
        data.time.push_back(time);
        data.phase.push_back(phase);
        data.intensity.push_back(model_value(truth, setup, {}, phase) *
                                 std::pow(10.0, -0.4 * (walk + 0.001 * gauss(random))));
        data.sigma.push_back(0.4 * std::log(10.0) * 0.001); // 1 mmag
    }
    fit_options options;
    options.start = truth;
    const fit_result covariance = light_curve_fit(data, options);
    options.errors = error_method::residual_permutation;
    const fit_result permutation = light_curve_fit(data, options);
    EXPECT_EQ(permutation.errors, error_method::residual_permutation);
    for (const int i : {p_radius1, p_radius2}) {
        SCOPED_TRACE(std::string(param_names[i]));
        std::printf("%s: covariance %.2e, permutation %.2e\n", std::string(param_names[i]).c_str(),
                    covariance.params[i].sigma, permutation.params[i].sigma);
        EXPECT_EQ(permutation.params[i].value, covariance.params[i].value);
        EXPECT_GT(permutation.params[i].sigma, 1.2 * covariance.params[i].sigma);
    }
}

// A tight prior on a derived quantity holds it there, a loose one leaves the fit alone, and
// what the priors cost is reported; the derived σ follow the parameters' covariance.
TEST(EclipseModel, PriorsOnDerivedQuantitiesPullAsTheirSigmaSays) {
    param_values truth = param_defaults(limb_law::uniform);
    const param_values geometry = {0.15, 0.25, 0.7, 86.0, 0.0, 1.0};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
    std::mt19937_64 random(3);
    std::normal_distribution<double> gauss(0.0, 0.002);
    observations data;
    for (int i = 0; i < 1001; ++i) {
        data.phase.push_back(i / 1001.0);
        data.intensity.push_back(model_intensity(truth, i / 1001.0) + gauss(random));
        data.sigma.push_back(0.002);
    }
    const fit_result free_fit = light_curve_fit(data, fit_options{});
    struct {
        const char* text;
        int derived;
        double want;
    } const cases[] = {{"k=1.8:0.0001", d_k, 1.8},
                       {"light_ratio=0.45:0.00001", d_light_ratio, 0.45},
                       {"sum=0.41:0.00001", d_sum, 0.41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fit_options options;
        options.priors.push_back(prior_parse(c.text));
        const fit_result fit = light_curve_fit(data, options);
        EXPECT_NEAR(fit.derived[c.derived].value, c.want, 1e-3);
        EXPECT_GT(fit.prior_chi2, 0.0);
        fit_options loose;
        loose.priors.push_back(
            prior_parse(std::string(c.text).substr(0, std::string(c.text).find(':')) + ":100"));
        const fit_result loose_fit = light_curve_fit(data, loose);
        EXPECT_NEAR(loose_fit.derived[c.derived].value, free_fit.derived[c.derived].value,
                    0.1 * free_fit.derived[c.derived].sigma);
    }
    // the free fit finds k within its propagated σ
    EXPECT_NEAR(free_fit.derived[d_k].value, 0.25 / 0.15, 3.0 * free_fit.derived[d_k].sigma);
}

// Without an error column a prior weighs against the points as if they carried errors of their
// scatter: a prior as strong as the data pulls the fit halfway and shrinks its σ by √2 alike
// with and without the errors, rather than pinning the value at the prior's.
TEST(EclipseModel, PriorWeighsTheSameWithOrWithoutErrors) {
    param_values truth = param_defaults(limb_law::uniform);
    const param_values geometry = {0.15, 0.25, 0.7, 86.0, 0.0, 1.0};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
    std::mt19937_64 random(11);
    std::normal_distribution<double> gauss(0.0, 0.002);
    observations with_errors;
    for (int i = 0; i < 1001; ++i) {
        with_errors.phase.push_back(i / 1001.0);
        with_errors.intensity.push_back(model_intensity(truth, i / 1001.0) + gauss(random));
        with_errors.sigma.push_back(0.002);
    }
    observations without = with_errors;
    without.sigma.clear();
    const derived_result free_fit =
        light_curve_fit(with_errors, fit_options{}).derived[d_light_ratio];
    ASSERT_GT(free_fit.sigma, 0.0);
    fit_options options;
    char text[96];
    std::snprintf(text, sizeof text, "light_ratio=%.9g:%.9g", free_fit.value + 2.0 * free_fit.sigma,
                  free_fit.sigma);
    options.priors.push_back(prior_parse(text));
    const derived_result a = light_curve_fit(with_errors, options).derived[d_light_ratio];
    const derived_result b = light_curve_fit(without, options).derived[d_light_ratio];
    EXPECT_NEAR(a.value, free_fit.value + free_fit.sigma, 0.2 * free_fit.sigma);
    EXPECT_NEAR(a.sigma, free_fit.sigma / std::sqrt(2.0), 0.1 * free_fit.sigma);
    EXPECT_NEAR(b.value, a.value, 0.2 * a.sigma);
    EXPECT_NEAR(b.sigma / a.sigma, 1.0, 0.2);
}

// The default coefficients of the three laws stand for one sun-like star in one band, so their
// intensity profiles agree across the disk: a law held at a default for another star or band
// would bias the radii for anyone who switches between laws.
TEST(EclipseModel, DefaultLimbDarkeningLawsDescribeOneStar) {
    const ld_coefficients p2 = ld_defaults(limb_law::power2);
    const limb_darkening power2{limb_law::power2, p2.a, p2.b};
    for (const limb_law law : {limb_law::linear, limb_law::quadratic}) {
        const ld_coefficients c = ld_defaults(law);
        const limb_darkening ld{law, c.a, c.b};
        for (const double mu : {0.2, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.9}) {
            EXPECT_NEAR(limb_intensity(ld, mu), limb_intensity(power2, mu), 0.03)
                << ld_law_name(law) << " at mu " << mu;
        }
    }
}

} // namespace
} // namespace dorvane::lab
