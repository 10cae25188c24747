// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/period/period_search.h"

namespace dorvane::lab {

// The period search as the survey uses it: the period, how far its peak stands out, and
// whether the series shows a periodic eclipse at all.
struct survey_period {
    period_result found;
    // the best peak's height above the periodogram's median, in robust standard deviations
    // of the periodogram (1.4826 times its median absolute deviation)
    double significance = 0.0;
    bool eclipse = false; // significance at least survey_min_significance
    int alternatives = 0; // periods whose scores agree with the best to 4 digits, and P/2 for
                          // eclipses that all look alike
};

// Below this the best peak is taken for noise.
inline constexpr double survey_min_significance = 8.0;

// Searches on the calling thread alone. Throws input_error as period_find does.
survey_period survey_period_find(const time_series& series, double min_period,
                                 double max_period);

} // namespace dorvane::lab
