// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/survey_period.h"

#include "lab/period/model_refine.h"

namespace dorvane::lab {

period_result survey_period_find(const time_series& series, double min_period, double max_period,
                                 const refine_model& model) {
    period_search_options options;
    options.min_period = min_period;
    options.max_period = max_period;
    options.threads = 1; // the survey runs one file a thread
    return period_find_with_model(series, options, model);
}

int survey_alternatives(const period_result& found) {
    return static_cast<int>(found.ambiguous.size()) + (found.twin_period > 0.0 ? 1 : 0);
}

} // namespace dorvane::lab
