// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <span>
#include <vector>

namespace dorvane::lab {

struct period_search_options {
    double min_period = 0.0; // 0: twice the median spacing of the times
    double max_period = 0.0; // 0: half the time span
    unsigned threads = 0;    // 0: every core
};

struct period_candidate {
    double period;
    double score; // box least squares power: larger is better
};

struct period_result {
    double period = 0.0; // the orbital period
    double period_error = 0.0;
    double epoch = 0.0; // time of primary minimum, the cycle nearest the middle of the series
    double epoch_error = 0.0;
    // The two eclipses at `period` could not be told apart: the orbit may be period (two equal
    // eclipses) or period / 2 (one eclipse per orbit, the other too shallow to see).
    bool eclipses_alike = false;
    std::vector<period_candidate> candidates;  // the next best peaks, best first
    std::vector<period_candidate> periodogram; // the score at every trial period
};

// The trial frequencies (1 / period) from 1 / max_period to 1 / min_period, spaced so that an
// eclipse of 5 % of the orbit drifts by at most half its width over the time span.
std::vector<double> trial_frequencies(double min_period, double max_period, double time_span);

// The box least squares power of the series at each trial frequency, on every core.
std::vector<double> box_scores(const time_series& series, std::span<const double> frequencies,
                               unsigned threads = 0);

// Finds the orbital period: box least squares on the grid, the best peak refined by a
// least-squares fit of period and epoch, then P against 2P. Throws input_error when the range
// is empty or the series too short for it.
period_result period_find(const time_series& series, const period_search_options& options = {});

} // namespace dorvane::lab
