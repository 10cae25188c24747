// SPDX-License-Identifier: GPL-3.0-or-later
// Which answers the fit gives: every solution the data cannot reject.
#include "lab/fit/light_curve_fit.h"
#include "lab/fit/series_fit.h"
#include "tests/lab/synthetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace dorvane::lab {
namespace {

// Whether a solution's geometry holds the truth: each of the radii, the fraction and the
// inclination fitted and within 4σ of it (the valley of partial eclipses is curved, and the
// curvature at its floor states it a little narrow: the misses to catch lie 5–30σ away).
bool holds(const param_values& truth, const std::array<param_result, param_count>& params) {
    for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
        const param_result& p = params[static_cast<std::size_t>(i)];
        if (p.status != param_status::fitted || !(std::abs(p.value - truth[i]) < 4 * p.sigma)) {
            return false;
        }
    }
    return true;
}

// Partial eclipses: the ratio of the radii trades against the surface-brightness ratio, and
// noise alone decides which of two minima is lower. The truth must be among the solutions the
// fit reports, or the fit must say that it cannot determine them; a confident answer that
// excludes the truth is the fault.
TEST(FitAnswers, PartialEclipsesReportEverySolutionTheDataCannotReject) {
    const param_values truth = {0.25, 0.2, 0.6, 82.0, 0.0, 1.0};
    int held = 0;
    int confidently_wrong = 0;
    int with_alternatives = 0;
    for (int seed = 1; seed <= 20; ++seed) {
        std::mt19937_64 random(static_cast<std::uint64_t>(seed));
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.003, random, 600), fit_options{});
        bool found = holds(truth, fit.params);
        for (const fit_alternative& a : fit.alternatives) {
            EXPECT_LT(a.delta_chi2, alternative_delta_chi2);
            EXPECT_GE(a.delta_chi2, 0.0);
            found = found || holds(truth, a.params);
        }
        held += found ? 1 : 0;
        confidently_wrong += !found && fit.all_determined() ? 1 : 0;
        with_alternatives += fit.alternatives.empty() ? 0 : 1;
    }
    EXPECT_GE(held, 16);
    EXPECT_LE(confidently_wrong, 1);
    EXPECT_GE(with_alternatives, 5);
}

// The stated uncertainties of partial eclipses mean what they say: over many noisy realisations
// about two thirds of the values lie within 1σ of the truth, and the truth lies within 3σ in
// nearly every fit (in the best solution, or in an alternative the fit names). A σ from the
// curvature at the valley's floor alone is far too small along the valley.
TEST(FitAnswers, PartialEclipseUncertaintiesCoverTheTruth) {
    const param_values truth = {0.15, 0.1, 0.7, 84.0, 0.0, 1.0};
    constexpr int realisations = 40;
    int within_one = 0;
    int values = 0;
    int held = 0;
    // the derived quantities of the fits whose parameters hold the truth: the walks that widen
    // the parameters' σ widen theirs, or the ratio of the radii would be stated far too sure
    const param_values true_values = truth;
    const std::array<double, derived_count> true_derived = {
        truth[p_radius1] + truth[p_radius2], truth[p_radius2] / truth[p_radius1],
        surface_ratio_of(true_values, limb_law::uniform), light_ratio_of(true_values)};
    int derived_held = 0;
    int derived_fits = 0;
    for (int seed = 1; seed <= realisations; ++seed) {
        std::mt19937_64 random(static_cast<std::uint64_t>(100 + seed));
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.002, random, 400), fit_options{});
        const auto within = [&](const std::array<param_result, param_count>& params, double n) {
            for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
                const param_result& p = params[static_cast<std::size_t>(i)];
                if (p.status != param_status::fitted ||
                    !(std::abs(p.value - truth[i]) <= n * p.sigma)) {
                    return false;
                }
            }
            return true;
        };
        bool found = within(fit.params, 3.0);
        if (found) {
            ++derived_fits;
            bool all = true;
            for (int d = 0; d < derived_count; ++d) {
                const derived_result& r = fit.derived[static_cast<std::size_t>(d)];
                all = all && std::abs(r.value - true_derived[static_cast<std::size_t>(d)]) <=
                                 3.0 * r.sigma;
            }
            derived_held += all ? 1 : 0;
        }
        for (const fit_alternative& a : fit.alternatives) {
            found = found || within(a.params, 3.0);
        }
        held += found ? 1 : 0;
        for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
            const param_result& p = fit.params[static_cast<std::size_t>(i)];
            values += p.status == param_status::fitted ? 1 : 0;
            within_one +=
                p.status == param_status::fitted && std::abs(p.value - truth[i]) <= p.sigma ? 1 : 0;
        }
    }
    const double share = 100.0 * within_one / values;
    std::printf("truth within 3σ in %d of %d fits; %.1f %% of %d values within 1σ\n", held,
                realisations, share, values);
    std::printf("derived quantities within 3σ in %d of %d fits\n", derived_held, derived_fits);
    EXPECT_GE(held, realisations - 2);
    EXPECT_GE(derived_held, derived_fits - 1);
    EXPECT_GE(share, 55.0);
    EXPECT_LE(share, 85.0);
}

// A total eclipse seen almost edge-on: the curve follows cos² i, so the χ² surface in the
// inclination is even about 90° and no paraboloid around a best value a little below it. The
// stated uncertainties must still reach the truth as often as 3σ should.
TEST(FitAnswers, NearlyEdgeOnUncertaintiesCoverTheTruth) {
    const param_values truth = {0.16, 0.21, 0.43, 89.9, 0.0, 1.0};
    constexpr int realisations = 40;
    int held = 0;
    for (int seed = 1; seed <= realisations; ++seed) {
        std::mt19937_64 random(static_cast<std::uint64_t>(300 + seed));
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.01, random, 400), fit_options{});
        bool all = true;
        for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
            const param_result& p = fit.params[static_cast<std::size_t>(i)];
            all = all && p.status == param_status::fitted &&
                  std::abs(p.value - truth[i]) <= 3.0 * p.sigma;
        }
        held += all ? 1 : 0;
    }
    std::printf("truth within 3σ in %d of %d fits\n", held, realisations);
    EXPECT_GE(held, realisations - 2);
}

// A secondary too faint for its eclipse to show: the fraction often ends at 1, its bound. The
// data still say how far below 1 it may lie, and the truth must be within 3σ of what is stated.
TEST(FitAnswers, FractionAtItsBoundStatesHowFarTheDataLetItGo) {
    const param_values truth = {0.2, 0.24, 0.986, 70.0, 0.0, 1.0};
    constexpr int realisations = 10;
    int bounded = 0;
    int held = 0;
    for (int seed = 1; seed <= realisations; ++seed) {
        std::mt19937_64 random(static_cast<std::uint64_t>(500 + seed));
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.01, random, 400), fit_options{});
        bounded += fit.values[p_fraction] > 1.0 - 1e-6 ? 1 : 0;
        bool all = true;
        for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
            const param_result& p = fit.params[static_cast<std::size_t>(i)];
            all = all && p.status == param_status::fitted &&
                  std::abs(p.value - truth[i]) <= 3.0 * p.sigma;
        }
        for (const fit_alternative& a : fit.alternatives) {
            bool alternative = true;
            for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
                const param_result& p = a.params[static_cast<std::size_t>(i)];
                alternative = alternative && p.status == param_status::fitted &&
                              std::abs(p.value - truth[i]) <= 3.0 * p.sigma;
            }
            all = all || alternative;
        }
        held += all ? 1 : 0;
    }
    std::printf("fraction at 1 in %d of %d fits; truth within 3σ in %d\n", bounded, realisations,
                held);
    EXPECT_GE(bounded, 2); // the case this is about
    EXPECT_GE(held, realisations - 1);
}

// Partial eclipses near a contact, with noise as from the ground: the best fit and its
// alternatives can lie on either side of the contact that makes the eclipse total, where the
// covariance's paraboloid stops. The truth must lie within 3σ of one of the answers.
TEST(FitAnswers, NearContactAnswersCoverTheTruth) {
    const std::array<param_values, 2> truths = {
        {{0.0768, 0.2946, 0.0796, 75.9, 0.0, 1.0}, {0.0768, 0.2946, 0.0796, 76.6, 0.0, 1.0}}};
    constexpr int realisations = 20;
    for (const param_values& truth : truths) {
        int held = 0;
        for (int seed = 1; seed <= realisations; ++seed) {
            std::mt19937_64 random(static_cast<std::uint64_t>(700 + seed));
            const fit_result fit =
                light_curve_fit(testing::synthetic(truth, 0.01, random, 400), fit_options{});
            const auto within = [&](const std::array<param_result, param_count>& params) {
                for (const int i : {p_radius1, p_radius2, p_fraction, p_inclination}) {
                    const param_result& p = params[static_cast<std::size_t>(i)];
                    if (p.status != param_status::fitted ||
                        !(std::abs(p.value - truth[i]) <= 3.0 * p.sigma)) {
                        return false;
                    }
                }
                return true;
            };
            bool found = within(fit.params);
            for (const fit_alternative& a : fit.alternatives) {
                found = found || within(a.params);
            }
            held += found ? 1 : 0;
        }
        std::printf("inclination %.1f: truth within 3σ of an answer in %d of %d fits\n",
                    truth[p_inclination], held, realisations);
        EXPECT_GE(held, realisations - 1) << truth[p_inclination];
    }
}

// Eclipses that show the disks' sizes (total and annular) leave one answer.
TEST(FitAnswers, TotalEclipsesHaveNoAlternatives) {
    std::mt19937_64 random(3);
    const fit_result fit =
        light_curve_fit(testing::synthetic(testing::truth, testing::noise, random), fit_options{});
    EXPECT_TRUE(fit.alternatives.empty());
    EXPECT_TRUE(holds(testing::truth, fit.params));
}

// With uniform disks a transit and a total eclipse are both flat: which star is the larger one
// shows only in the depths and the ingresses, and a local solve never crosses equal radii to
// the other branch. The fit must end on the branch that holds the truth, whichever it starts on.
TEST(FitAnswers, TotalEclipsesEndOnTheRightBranchOfWhichStarIsLarger) {
    const std::array<param_values, 2> truths = {
        {{0.1316, 0.1054, 0.662, 89.63, 0.0, 1.0}, {0.2194, 0.1323, 0.894, 88.72, 0.0, 1.0}}};
    for (const param_values& truth : truths) {
        SCOPED_TRACE(truth[0]);
        std::mt19937_64 random(6);
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.0005, random, 3000), fit_options{});
        bool found = holds(truth, fit.params);
        for (const fit_alternative& a : fit.alternatives) {
            found = found || holds(truth, a.params);
        }
        EXPECT_TRUE(found) << fit.values[p_radius1] << " " << fit.values[p_radius2];
    }
}

// Sharp, deep eclipses seen at many points with little noise: a local solve started half a
// phase bin off the eclipse's centre ends in another valley (the first two), one started only
// from nodes where the wrong star is the larger one ends at near-equal radii (the next two),
// and a transit whose grid valleys are all partial eclipses slides to a grazing one (the
// last), the radii and the inclination far off every time.
TEST(FitAnswers, SharpEclipsesAtManyPointsEndAtTheTruth) {
    const std::array<param_values, 5> truths = {{{0.293, 0.190, 0.996, 89.8, 0.0, 1.0},
                                                 {0.169, 0.0955, 0.9045, 84.93, 0.0, 1.0},
                                                 {0.1365, 0.1101, 0.8106, 89.38, 0.0, 1.0},
                                                 {0.2513, 0.2095, 0.706, 87.94, 0.0, 1.0},
                                                 {0.2295, 0.0768, 0.9989, 85.04, 0.0, 1.0}}};
    for (const param_values& truth : truths) {
        SCOPED_TRACE(truth[0]);
        std::mt19937_64 random(1);
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.0006, random, 13000), fit_options{});
        EXPECT_TRUE(holds(truth, fit.params))
            << fit.values[p_radius1] << " " << fit.values[p_radius2] << " "
            << fit.values[p_inclination];
    }
}

// Radii a few of their σ apart, seen edge-on: which star is the larger one is still the data's
// to tell, and the fit ends at 90°, where the inclination needs its walk to be stated at all.
TEST(FitAnswers, NearEqualRadiiEndOnEitherBranchNamed) {
    const param_values truth = {0.1954, 0.1956, 0.53, 89.994, 0.0, 1.0};
    constexpr int realisations = 20;
    int found = 0;
    for (int seed = 1; seed <= realisations; ++seed) {
        std::mt19937_64 random(static_cast<std::uint64_t>(seed));
        const fit_result fit =
            light_curve_fit(testing::synthetic(truth, 0.0005, random, 3000), fit_options{});
        bool held = holds(truth, fit.params);
        for (const fit_alternative& a : fit.alternatives) {
            held = held || holds(truth, a.params);
        }
        found += held ? 1 : 0;
    }
    EXPECT_EQ(found, realisations);
}

// A long series in time order: 20 orbits at 3,000 points each, with noise.
observations long_series(std::uint64_t seed, bool with_errors) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, testing::noise);
    observations data;
    constexpr int per_orbit = 3000;
    for (int i = 0; i < 20 * per_orbit; ++i) {
        const double phase = static_cast<double>(i % per_orbit) / per_orbit + 0.1 / per_orbit;
        data.phase.push_back(phase);
        data.intensity.push_back(model_intensity(testing::truth, phase) + gauss(random));
        if (with_errors) {
            data.sigma.push_back(testing::noise * (1.0 + 0.5 * (i % 3)));
        }
    }
    return data;
}

// Binned in time, a long series is fitted where its points would be: no value moves by more
// than 0.1σ, and the statistics are the points' own.
TEST(FitAnswers, TimeBinsLeaveTheFitWhereThePointsPutIt) {
    for (const bool with_errors : {false, true}) {
        SCOPED_TRACE(with_errors ? "errors per point" : "no errors");
        const observations points = long_series(7, with_errors);
        const fit_result whole = light_curve_fit(points, fit_options{});
        const fit_result binned = light_curve_fit_in_time_bins(points, fit_options{});
        for (int i = 0; i < param_count; ++i) {
            SCOPED_TRACE(param_names[static_cast<std::size_t>(i)]);
            const param_result& w = whole.params[static_cast<std::size_t>(i)];
            const param_result& b = binned.params[static_cast<std::size_t>(i)];
            ASSERT_EQ(b.status, w.status);
            if (w.status != param_status::fitted) {
                continue; // held by default, as limb darkening is
            }
            EXPECT_LT(std::abs(b.value - w.value), 0.1 * w.sigma);
            EXPECT_NEAR(b.sigma / w.sigma, 1.0, 0.05);
        }
        EXPECT_EQ(binned.points, points.size());
        EXPECT_NEAR(binned.rms / whole.rms, 1.0, 0.01);
        EXPECT_NEAR(binned.chi2_per_dof / whole.chi2_per_dof, 1.0, 0.02);
        EXPECT_NEAR(static_cast<double>(binned.eclipse_points),
                    static_cast<double>(whole.eclipse_points), 0.01 * whole.eclipse_points);
        EXPECT_EQ(binned.weighted, with_errors);
    }
}

} // namespace
} // namespace dorvane::lab
