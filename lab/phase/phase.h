// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

namespace dorvane::lab {

// The orbital phase of time t in orbits, in [0, 1): frac((t - epoch) / period).
double fold_phase(double t, double period, double epoch);

// Throws input_error when the period is not positive and finite.
void period_check(double period);

// The time of primary minimum (the deeper eclipse) for a known period: the centre of the
// deepest dip of the folded series, in the cycle nearest the middle of the time span.
struct primary_minimum {
    double epoch;
    double error; // standard error from the scatter of the points
};
primary_minimum primary_minimum_find(const time_series& series, double period);

// The epoch alone of primary_minimum_find.
double primary_minimum_epoch(const time_series& series, double period);

} // namespace dorvane::lab
