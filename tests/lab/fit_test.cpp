// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/light_curve_fit.h"
#include "lab/input_error.h"
#include "tests/lab/synthetic.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace dorvane::lab {
namespace {

using testing::noise;
using testing::poor_start;
using testing::synthetic;
using testing::truth;

// Every fitted value lies within `k` stated standard deviations of the truth.
void expect_within(const fit_result& fit, const std::array<double, param_count>& sigma, double k) {
    for (int i = 0; i < param_count; ++i) {
        SCOPED_TRACE(std::string(param_names[i]));
        ASSERT_EQ(fit.params[i].status, param_status::fitted);
        EXPECT_LE(std::abs(fit.values[i] - truth[i]), k * sigma[i])
            << "want " << truth[i] << " got " << fit.values[i] << " sigma " << sigma[i];
    }
}

std::array<double, param_count> sigmas(const fit_result& fit) {
    std::array<double, param_count> out{};
    for (int i = 0; i < param_count; ++i) {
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
    for (int i = 0; i < param_count; ++i) {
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
