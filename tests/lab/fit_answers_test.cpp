// SPDX-License-Identifier: GPL-3.0-or-later
// Which answers the fit gives: every solution the data cannot reject.
#include "lab/fit/light_curve_fit.h"
#include "tests/lab/synthetic.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Eclipses that show the disks' sizes (total and annular) leave one answer.
TEST(FitAnswers, TotalEclipsesHaveNoAlternatives) {
    std::mt19937_64 random(3);
    const fit_result fit = light_curve_fit(
        testing::synthetic(testing::truth, testing::noise, random), fit_options{});
    EXPECT_TRUE(fit.alternatives.empty());
    EXPECT_TRUE(holds(testing::truth, fit.params));
}

} // namespace
} // namespace dorvane::lab
