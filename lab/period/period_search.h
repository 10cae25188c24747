// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace dorvane::lab {

// The shortest period searched when none is asked for, in the series' time unit (days): about
// the shortest main-sequence contact binaries. Shorter systems need --min.
inline constexpr double default_min_period = 0.2;

// The significance below which the best peak is taken for noise (see period_result).
inline constexpr double default_min_significance = 8.0;

// The eclipse model's fit at one period: χ² and degrees of freedom (0 when it cannot be fitted).
struct period_judgement {
    double chi2 = 0.0;
    double dof = 0.0;
};

struct period_search_options {
    double min_period = 0.0; // 0: default_min_period (or less when the series is that short)
    double max_period = 0.0; // 0: half the time span; never more than the time span
    unsigned threads = 0;    // 0: every core
    double min_significance = default_min_significance;
    bool keep_periodogram = false; // fill period_result::periodogram
    // called now and then with the fraction of the search done, from any thread
    std::function<void(double)> progress;
    // ranks the best peaks by a model's fit (period_model_judge); none: the box search decides
    std::function<period_judgement(double period)> judge;
    // the judge's fit from every start the whole fit takes, to confirm that two eclipses at twice
    // a period fit better than one at it, where a fit left in a wrong valley at the period would
    // decide; none: the judge alone
    std::function<period_judgement(double period)> judge_closely;
};

struct period_candidate {
    double period;
    double score; // box least squares power: larger is better
};

// Which of the observers' rules gave the period from the best peak P of the search.
enum class period_rule {
    none,            // no periodic eclipse found
    two_eclipses,    // the fold at P shows a primary and a secondary eclipse: the orbit is P
    one_eclipse,     // one eclipse at P and nothing at any other phase: P, or 2P for twins
    deep_eclipse,    // one eclipse deeper than half the light, which no equal twin can give: P
    odd_even_differ, // odd and even eclipses at P differ: they are primary and secondary at 2P
};

// A short text for the rule ("one eclipse per orbit seen", ...).
const char* period_rule_text(period_rule rule);

struct period_result {
    // A significant periodic eclipse was found; when false, period and epoch mean nothing.
    bool found = false;
    // The signal-to-noise ratio of the best peak's eclipse: the box's depth over its
    // uncertainty, from the scatter of single points and of clumps of points close in time
    // (nights), which share slow changes. Noise alone stays below about 6.
    double significance = 0.0;
    period_rule rule = period_rule::none;

    double period = 0.0; // the orbital period
    double period_error = 0.0;
    double epoch = 0.0; // time of primary minimum, the cycle nearest the middle of the series
    double epoch_error = 0.0;
    // The period for two equal eclipses when only one is seen (rule one_eclipse), else 0.
    double twin_period = 0.0;

    // The range searched, after the defaults and the cap at the time span.
    double min_period = 0.0;
    double max_period = 0.0;
    // Things the user should know: the range capped, the twin period outside the range, ...
    std::vector<std::string> notes;

    std::vector<period_candidate> candidates; // the next best peaks, best first, in the range
    // Candidates the search cannot choose between and the period: scores that agree with the
    // best one's to 4 significant digits, or (with a judge) fits of the model as good.
    std::vector<period_candidate> ambiguous;
    // every trial scored (every eighth of the grid, every one around the best peaks), with
    // keep_periodogram only
    std::vector<period_candidate> periodogram;
};

// The narrowest eclipse expected at a trial period, as a fraction of the orbit.
double narrowest_eclipse(double period);

// The trial frequencies (1 / period) from 1 / max_period to 1 / min_period, spaced so that the
// narrowest eclipse expected at each drifts by at most half its width over the time span.
std::vector<double> trial_frequencies(double min_period, double max_period, double time_span);

// The box least squares power of the series at each trial frequency, on every core. progress,
// when given, is called with the fraction done. coarse: in phase bins no finer than the
// shortest periods take and with half the box widths, a quicker look that only points to the
// peaks (the boxes of long periods are then wider than their narrowest eclipses).
std::vector<double> box_scores(const time_series& series, std::span<const double> frequencies,
                               unsigned threads = 0,
                               const std::function<void(double)>& progress = {},
                               bool coarse = false);

// The best box of one trial frequency: its score and where it lies, in phases from the
// series' first time.
struct box_fit {
    double score;
    double phase_start;
    double phase_width;
};
box_fit box_best(const time_series& series, double frequency);

// Finds the orbital period: box least squares on the grid, the best peak's significance, its
// refinement by a least-squares fit of period and epoch, then the observers' rule for P
// against 2P. Throws input_error when the range is empty or the series too short for it.
period_result period_find(const time_series& series, const period_search_options& options = {});

} // namespace dorvane::lab
