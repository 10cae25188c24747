// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/observations.h"
#include "lab/fit/trend.h"

#include <ceres/cost_function.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace dorvane::lab {

// A cost whose residuals are (model − y)·w at the points [begin, end), turned into
// (model·T − y)·w with T the trend at each point: the inner cost's blocks, then the trend's
// free coefficients (all but c_{0,0}) as one more block, whose derivatives are exact (the
// trend enters linearly).
class trend_cost : public ceres::CostFunction {
public:
    trend_cost(std::unique_ptr<ceres::CostFunction> inner, const observations& data,
               const std::vector<double>& weight, const trend_basis& basis, std::size_t begin);

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

private:
    std::unique_ptr<ceres::CostFunction> inner_;
    const observations& data_;
    const std::vector<double>& weight_;
    const trend_basis& basis_;
    std::size_t begin_;
};

} // namespace dorvane::lab
