// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"
#include "lab/period/period_search.h"
#include "lab/series/time_series.h"

#include <functional>
#include <span>
#include <vector>

namespace dorvane::lab {

// How much larger the scatter of residuals averaged over a time scale is than white noise
// would make it (the time-averaging method): 1 for white noise, more where neighbouring
// points share slow changes. The residuals in time order with their times; the scales in the
// times' unit. Averaged over the scales, never below 1.
double red_noise_factor(std::span<const double> time, std::span<const double> residual,
                        std::span<const double> scales);

// The eclipse model fitted to the series folded at a period (epoch at the deepest dip): the
// judge of period_search_options. Never throws; dof 0 when the model cannot be fitted.
period_judgement period_model_judge(const time_series& series, double period);

// The model a fit of the star would use, for a star of the given period (an exposure is a share
// of the orbit).
using refine_model = std::function<fit_options(double period)>;

// The period as dorvane-lab finds it wherever it searches (period, survey): the box search with
// the eclipse model judging its best peaks, then period and epoch refined with the model over
// the whole series. The judging stays with the windows' model, for speed; the refinement takes
// `model` when it is more than that (limb darkening, exposures, harmonics, an eccentric orbit,
// third light), so that the timing is that of the model the star is fitted with. The options'
// judge is replaced. Throws input_error as period_find does.
period_result period_find_with_model(const time_series& series, period_search_options options,
                                     const refine_model& model = {});

} // namespace dorvane::lab
