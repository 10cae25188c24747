// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The fit's local solve, shared by its parts (the fit, its uncertainties, the χ² walks): one
// problem from one start, and the data as its residuals use them.

#include "lab/fit/light_curve_fit.h"
#include "lab/fit/span_cost.h"

#include <ceres/ceres.h>

#include <memory>
#include <vector>

namespace dorvane::lab {

// Lower edge of the radii in the solver: a radius of 0 has no disk to normalise by.
inline constexpr double radius_floor = 1e-6;

// The data as the residuals use them. Throws input_error for an error that is not above 0.
prepared_data prepare(const observations& data);

// One local problem: the parameters, each its own block so that any can be held or bounded,
// the harmonics' coefficients as one more block when there are any, and the trend's free
// coefficients as the last when the data have a trend.
class local_problem {
public:
    local_problem(const prepared_data& prepared, const fit_options& options,
                  const param_values& start);

    // tolerance: the relative change of χ² and of the values at which the solver stops;
    // stop, when given, sees the values after every step and may end the solve there
    void solve(double tolerance = 1e-9, ceres::IterationCallback* stop = nullptr);

    const param_values& values() const { return values_; }
    const std::vector<double>& harmonic() const { return harmonic_; }
    // every coefficient of the trend (c_{0,0} first); empty without a trend
    const std::vector<double>& trend() const { return trend_; }
    // the fitted ones, or nothing when there are none
    double* trend_block() { return trend_.size() > 1 ? trend_.data() + 1 : nullptr; }
    int blocks() const { return blocks_; }
    const ceres::Solver::Summary& summary() const { return summary_; }
    ceres::Problem& problem() { return *problem_; }
    double* block(int i) { return i < param_count ? &values_[i] : harmonic_.data(); }

private:
    param_values values_;
    std::vector<double> harmonic_;
    std::vector<double> trend_;
    int blocks_ = 0;
    std::unique_ptr<ceres::LossFunction> loss_;
    std::unique_ptr<ceres::Problem> problem_;
    ceres::Solver::Summary summary_;
};

// Whether a solve ended with a result to follow (a finite cost).
bool usable(const ceres::Solver::Summary& summary);

// One local minimum: the solved problem, the cost it ended at, and where.
struct solution {
    std::shared_ptr<local_problem> local;
    double cost;
    param_values values;
    // what the problem's residuals read, when the solve made it for itself
    std::shared_ptr<const void> owned_data;

    bool converged() const {
        return local && local->summary().termination_type == ceres::CONVERGENCE;
    }
};

// A local solve from a start.
solution solve_from(const prepared_data& prepared, const fit_options& options,
                    const param_values& start);

} // namespace dorvane::lab
