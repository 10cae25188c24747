// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/eclipse_model.h"
#include "lab/fit/observations.h"

#include <ceres/cost_function.h>

#include <cstddef>
#include <vector>

namespace dorvane::lab {

// The residuals (model − data) / σ of the whole model (limb darkening, eccentric orbit, third
// light, exposure, harmonics) at the points [begin, end). Blocks: the parameters one by one,
// then the harmonic coefficients as one block when there are any. Every derivative is exact:
// model_curve's gradient, averaged over the exposure as the values are. Steps that put the
// disks into each other at periastron or make a limb-darkening law's intensity negative are
// refused.
class model_cost : public ceres::CostFunction {
public:
    model_cost(const observations& data, const std::vector<double>& weight,
               const model_setup& setup, std::size_t begin, std::size_t end);

    bool Evaluate(double const* const* parameters, double* residuals,
                  double** jacobians) const override;

private:
    // the residuals at `at` (the parameters, then the harmonic coefficients), and with
    // `gradient` the derivatives (the parameters' column k at k·rows, then each harmonic row's)
    bool compute(const std::vector<double>& at, bool gradient) const;

    const observations& data_;
    const std::vector<double>& weight_;
    model_setup setup_;
    std::size_t begin_;
    std::size_t end_;
    // The solver asks for one point's residuals and derivatives two or three times over (its
    // line search, the step's cost, the step taken): the last point's are kept and given
    // again. One instance serves one solve, on one thread.
    mutable std::vector<double> kept_at_;
    mutable bool kept_valid_ = false;
    mutable bool kept_gradient_ = false;
    mutable std::vector<double> kept_residuals_;
    mutable std::vector<double> kept_jacobian_;
    mutable std::vector<double> kept_harmonic_jacobian_;
};

// Whether the parameters describe a model that can be drawn: the disks apart at periastron,
// the limb-darkening laws' intensities at or above 0.
bool model_params_valid(const param_values& p, limb_law law);

} // namespace dorvane::lab
