// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The uncertainties at a solution: from the covariance, and the quantities derived from the
// parameters.

#include "lab/fit/light_curve_fit.h"

#include <array>

namespace dorvane::lab {

class local_problem;

// Whether a parameter ended at the edge of the range the solver keeps it in.
bool at_bound(const param_values& v, int i);

// The derived quantities of a parameter vector.
std::array<double, derived_count> derived_of(const param_values& v, limb_law law);

// Statuses and uncertainties at the solution. sigma_scale turns the covariance (JᵀJ)⁻¹ into the
// stated one (the reduced χ² when the data carry no errors). The derived quantities' σ come
// from the same covariance by their gradients.
void uncertainties(local_problem& local, const fit_options& options, double sigma_scale,
                   fit_result& result);

} // namespace dorvane::lab
