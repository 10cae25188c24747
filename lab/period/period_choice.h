// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/period/period_search.h"
#include "lab/series/time_series.h"

#include <cstddef>
#include <string>
#include <vector>

// From the box search's best peak to the orbital period: the judge's ranking of the best peaks,
// odd against even eclipses, and the observers' rule for P against 2P. Internal to the period
// search.
namespace dorvane::lab::period_internal {

// A number as the search's notes show it (six significant digits).
std::string number_text(double x);

// The box search's scores on its grid and their peaks.
struct searched_peaks {
    const std::vector<double>& frequencies; // the trials scored, in the grid's order
    const std::vector<double>& scores;
    const std::vector<std::size_t>& peaks; // indices of the local maxima, best first
    double step;                           // the grid's spacing at the best peak, two trials
};

// Fills result's period, epoch, rule, twin period, candidates and ambiguous peaks from the best
// peak (at top_frequency, found on a finer grid about peaks.front()), and sets found. The range
// searched is result's.
void period_choose(const time_series& series, const period_search_options& options,
                   const searched_peaks& search, double top_frequency, period_result& result);

} // namespace dorvane::lab::period_internal
