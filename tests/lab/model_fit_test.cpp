// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/eclipse_model.h"
#include "lab/fit/light_curve_fit.h"
#include "lab/fit/limb_darkening.h"
#include "lab/fit/model_cost.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

namespace dorvane::lab {
namespace {

// The windows' kind of binary the fits below are tried on: radii 0.15 and 0.25, fraction 0.7,
// inclination 86, the held parameters at their defaults.
param_values plain_binary() {
    param_values truth = param_defaults(limb_law::uniform);
    const param_values geometry = {0.15, 0.25, 0.7, 86.0, 0.0, 1.0};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, truth.begin());
    return truth;
}

// It at 1,001 even phases with Gaussian noise of 0.002, that error on each point.
observations noisy_plain_binary(std::uint64_t seed) {
    const param_values truth = plain_binary();
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, 0.002);
    observations data;
    for (int i = 0; i < 1001; ++i) {
        data.phase.push_back(i / 1001.0);
        data.intensity.push_back(model_intensity(truth, i / 1001.0) + gauss(random));
        data.sigma.push_back(0.002);
    }
    return data;
}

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
    const double cos_i = std::cos(89.0 * M_PI / 180.0);
    for (const auto& [e_cos_w, e_sin_w] : {std::pair{0.02, -0.05}, std::pair{-0.01, 0.03}}) {
        const auto closest = [&](double from, double to) {
            double best = from;
            double least = INFINITY;
            for (int k = 0; k <= 200000; ++k) {
                const double phase = from + (to - from) * k / 200000.0;
                const double d =
                    eccentric_orbit<double>(e_cos_w, e_sin_w, cos_i).at(phase).sky_distance;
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

// A pair with each law and orbit kind, a 15-minute exposure of a 1-day orbit in 3 samples (so
// that the samples straddle the contacts), third light and two harmonics.
struct derivative_case {
    limb_law law;
    double e_cos_w;
    double e_sin_w;
};

param_values derivative_params(const derivative_case& c) {
    param_values p = param_defaults(c.law);
    const param_values geometry = {0.12, 0.09, 0.6, 87.0, 0.003, 1.1};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, p.begin());
    if (c.law == limb_law::power2) {
        p[p_ld2_a] = 0.5; // the two stars' laws apart, so that a swap of them shows
    } else {
        p[p_ld2_a] = 0.2;
    }
    p[p_e_cos_w] = c.e_cos_w;
    p[p_e_sin_w] = c.e_sin_w;
    p[p_l3] = 0.05;
    return p;
}

constexpr derivative_case derivative_cases[] = {
    {limb_law::uniform, 0.0, 0.0},    {limb_law::uniform, 0.1, -0.2},
    {limb_law::linear, 0.0, 0.0},     {limb_law::quadratic, 0.0, 0.0},
    {limb_law::quadratic, 0.1, -0.2}, {limb_law::power2, -0.05, 0.15},
};

// The cost's derivatives, in closed form, against central differences of the model's values,
// at points out of eclipse, at the contacts and inside both eclipses, and for the harmonics.
TEST(EclipseModel, DerivativesAgreeWithCentralDifferences) {
    model_setup setup;
    setup.exposure = 1.0 / 96.0;
    setup.supersample = 3;
    setup.harmonics = 2;
    std::vector<double> harmonic = {0.003, -0.002, 0.001, 0.0005};
    for (const derivative_case& c : derivative_cases) {
        SCOPED_TRACE(std::string(ld_law_name(c.law)) + " e cos w " + std::to_string(c.e_cos_w));
        setup.law = c.law;
        param_values p = derivative_params(c);
        const double secondary =
            eccentric_orbit<double>(c.e_cos_w, c.e_sin_w, 0.0).secondary_phase() + p[p_shift];
        observations data;
        for (const double offset : {0.0, 0.004, 0.012, 0.02, 0.028, 0.036, -0.02}) {
            data.phase.push_back(p[p_shift] + offset);
            data.phase.push_back(secondary + offset);
        }
        data.phase.push_back(0.27);
        data.phase.push_back(0.7);
        data.intensity.assign(data.size(), 0.0);
        const std::vector<double> weight(data.size(), 1.0);
        const std::size_t n = data.size();
        const model_cost cost(data, weight, setup, 0, n);
        std::vector<double*> blocks;
        for (double& v : p) {
            blocks.push_back(&v);
        }
        blocks.push_back(harmonic.data());
        std::vector<double> residuals(n);
        std::vector<std::vector<double>> jacobian(param_count + 1, std::vector<double>(n));
        jacobian.back().resize(n * harmonic.size());
        std::vector<double*> jacobian_rows;
        for (auto& row : jacobian) {
            jacobian_rows.push_back(row.data());
        }
        ASSERT_TRUE(cost.Evaluate(blocks.data(), residuals.data(), jacobian_rows.data()));
        const auto difference = [&](double& x, double h, std::size_t i) {
            const double keep = x;
            x = keep + h;
            const double up = model_value(p, setup, harmonic, data.phase[i]);
            x = keep - h;
            const double down = model_value(p, setup, harmonic, data.phase[i]);
            x = keep;
            return (up - down) / (2.0 * h);
        };
        // central differences lose digits where a sample sits at a contact: a relative bound
        const auto near = [](double got, double want) {
            return std::abs(got - want) <= 1e-6 * (1.0 + std::abs(want));
        };
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE("phase " + std::to_string(data.phase[i]));
            EXPECT_EQ(residuals[i], model_value(p, setup, harmonic, data.phase[i]));
            for (int k = 0; k < param_count; ++k) {
                const double want = difference(p[k], k == p_inclination ? 1e-6 : 1e-7, i);
                EXPECT_PRED2(near, jacobian[k][i], want) << param_names[k];
            }
            for (std::size_t j = 0; j < harmonic.size(); ++j) {
                const double want = difference(harmonic[j], 1e-7, i);
                EXPECT_PRED2(near, jacobian.back()[i * harmonic.size() + j], want)
                    << "harmonic " << j;
            }
        }
    }
}

// Where an exposure cannot reach an eclipse the model takes one instant for all its samples:
// everywhere, eccentric orbits and long exposures included, the value is the samples' mean.
TEST(EclipseModel, ExposureIsTheMeanOfItsSamples) {
    for (const derivative_case& c : derivative_cases) {
        SCOPED_TRACE(std::string(ld_law_name(c.law)) + " e cos w " + std::to_string(c.e_cos_w));
        model_setup setup;
        setup.law = c.law;
        setup.exposure = 0.03;
        setup.supersample = 7;
        setup.harmonics = 2;
        const std::vector<double> harmonic = {0.003, -0.002, 0.001, 0.0005};
        const param_values p = derivative_params(c);
        model_setup instant = setup;
        instant.exposure = 0.0;
        const model_curve curve(p, setup, harmonic);
        for (int i = 0; i < 4000; ++i) {
            const double phase = i / 4000.0;
            double mean = 0.0;
            for (int k = 0; k < setup.supersample; ++k) {
                const double offset = ((k + 0.5) / setup.supersample - 0.5) * setup.exposure;
                mean += model_value(p, instant, harmonic, phase + offset);
            }
            mean /= setup.supersample;
            ASSERT_NEAR(curve.value(phase), mean, 1e-14) << phase;
        }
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
    const param_values truth = plain_binary();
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
    // A shift keeps the residuals' mean, so the scale's spread alone would be next to nothing.
    for (int i = 0; i < windows_param_count; ++i) {
        if (covariance.params[i].status == param_status::fitted) {
            SCOPED_TRACE(std::string(param_names[i]));
            EXPECT_GE(permutation.params[i].sigma, covariance.params[i].sigma);
        }
    }
}

// A tight prior on a derived quantity holds it there, a loose one leaves the fit alone, and
// what the priors cost is reported; the derived σ follow the parameters' covariance.
TEST(EclipseModel, PriorsOnDerivedQuantitiesPullAsTheirSigmaSays) {
    const observations data = noisy_plain_binary(3);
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
    const observations with_errors = noisy_plain_binary(11);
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
