// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/fit_params.h"
#include "lab/fit/observations.h"

#include <ceres/cost_function.h>

#include <array>
#include <cstddef>
#include <vector>

namespace dorvane::lab {

class trend_basis;

// The data as the residuals use them: 1/σ, and the sine and cosine of 2π·phase.
struct prepared_data {
    const observations* data;
    std::vector<double> weight;
    std::vector<double> sin_w;
    std::vector<double> cos_w;
    // One σ of a point in the residuals' units: 1 when the points carry their errors, else the
    // scatter of the points; a prior's residual is scaled by it so that it weighs against the
    // data as if they carried errors of that size.
    double prior_unit = 1.0;
    // the trend in time the model is multiplied by, when there is one
    const trend_basis* trend = nullptr;
};

// The residuals (model − data) / σ of the points [begin, end) and their derivatives in the six
// parameters of the windows' model: those of the geometry in the three numbers it sees (the radii
// and the sky distance) in closed form, the rest by the chain rule. Steps that make the disks too
// large to ever be seen whole are refused, which keeps radius1 + radius2 below 1.
//
// The solver asks for one point's residuals and derivatives two or three times over (its line
// search, the step's cost, the step taken): the last point's are kept and given again. One
// instance serves one solve, on one thread.
class span_cost : public ceres::CostFunction {
public:
    span_cost(const prepared_data& prepared, std::size_t begin, std::size_t end)
        : prepared_(prepared), begin_(begin), end_(end) {
        set_num_residuals(static_cast<int>(end - begin));
        mutable_parameter_block_sizes()->assign(windows_param_count, 1);
    }

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

private:
    // the residuals and the derivatives (column k at k·rows) at `at`
    bool compute(const std::array<double, windows_param_count>& at) const;

    const prepared_data& prepared_;
    std::size_t begin_;
    std::size_t end_;
    mutable bool kept_ = false; // whether the values below hold an evaluation
    mutable bool kept_valid_ = false;
    mutable std::array<double, windows_param_count> kept_at_{};
    mutable std::vector<double> kept_residuals_;
    mutable std::vector<double> kept_jacobian_;
};

} // namespace dorvane::lab
