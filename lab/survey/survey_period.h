// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/period/model_refine.h"
#include "lab/period/period_search.h"

namespace dorvane::lab {

// The period as the period command finds it (period_find_with_model, the refinement with the
// fit's model), on the calling thread alone, in the range given (0: the search's defaults).
// Throws input_error as period_find does.
period_result survey_period_find(const time_series& series, double min_period, double max_period,
                                 const refine_model& model = {});

// Other periods the search could not tell from the one it gives: those whose scores agree to
// 4 digits, and twice the period when two equal eclipses would look the same.
int survey_alternatives(const period_result& found);

} // namespace dorvane::lab
