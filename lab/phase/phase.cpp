// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/phase/phase.h"

#include "lab/input_error.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace dorvane::lab {

void period_check(double period) {
    if (!(period > 0.0) || !std::isfinite(period)) {
        std::ostringstream text;
        text << "the period " << period << " is not a positive number.";
        throw input_error(text.str());
    }
}

double fold_phase(double t, double period, double epoch) {
    const double cycles = (t - epoch) / period;
    const double phase = cycles - std::floor(cycles);
    return phase >= 1.0 ? 0.0 : phase;
}

primary_minimum primary_minimum_find(const time_series& series, double period) {
    period_check(period);
    const auto [low, high] = std::minmax_element(series.time.begin(), series.time.end());
    const double start = *low;
    std::vector<double> phase;
    phase.reserve(series.time.size());
    for (const double t : series.time) {
        phase.push_back(fold_phase(t, period, start));
    }
    const dip_centre dip = deepest_dip(phase, series.flux);
    const double epoch = start + dip.phase * period;
    // the cycle nearest the middle of the series, where the epoch is best determined
    const double middle = 0.5 * (*low + *high);
    return {epoch + std::round((middle - epoch) / period) * period, dip.error * period};
}

double primary_minimum_epoch(const time_series& series, double period) {
    return primary_minimum_find(series, period).epoch;
}

} // namespace dorvane::lab
