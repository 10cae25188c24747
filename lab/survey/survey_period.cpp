// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/survey_period.h"

#include <algorithm>
#include <cmath>

namespace dorvane::lab {

namespace {

double median_of(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

survey_period survey_period_find(const time_series& series, double min_period,
                                 double max_period) {
    survey_period out;
    const auto [low, high] = std::minmax_element(series.flux.begin(), series.flux.end());
    if (series.flux.empty() || *low == *high) {
        return out; // a constant series: nothing to search
    }
    period_search_options options;
    options.min_period = min_period;
    options.max_period = max_period;
    options.threads = 1;
    out.found = period_find(series, options);

    std::vector<double> scores;
    scores.reserve(out.found.periodogram.size());
    for (const period_candidate& c : out.found.periodogram) {
        scores.push_back(c.score);
    }
    const double best = *std::max_element(scores.begin(), scores.end());
    const double median = median_of(scores);
    for (double& s : scores) {
        s = std::abs(s - median);
    }
    const double spread = 1.4826 * median_of(scores);
    out.significance = spread > 0.0 ? (best - median) / spread : 0.0;
    out.eclipse = out.significance >= survey_min_significance;
    out.alternatives = out.found.eclipses_alike ? 1 : 0;
    for (const period_candidate& c : out.found.candidates) {
        const bool halved = std::abs(c.period * 2.0 / out.found.period - 1.0) < 1e-6;
        if (!halved && std::abs(c.score - best) <= 5e-5 * best) {
            ++out.alternatives;
        }
    }
    return out;
}

} // namespace dorvane::lab
