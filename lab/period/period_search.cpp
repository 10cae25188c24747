// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/period_search.h"

#include "lab/input_error.h"
#include "lab/period/period_choice.h"
#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace dorvane::lab {

namespace {

struct span_of_times {
    double start;
    double end;
    double median_step;
};

span_of_times times_of(const time_series& series) {
    std::vector<double> t = series.time;
    std::sort(t.begin(), t.end());
    std::vector<double> steps;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i] > t[i - 1]) {
            steps.push_back(t[i] - t[i - 1]);
        }
    }
    if (steps.empty()) {
        throw input_error(series.source + ": all times are equal.");
    }
    const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return {t.front(), t.back(), *mid};
}

// The indices of local maxima of the scores, best first.
std::vector<std::size_t> peaks_of(const std::vector<double>& scores) {
    std::vector<std::size_t> peaks;
    for (std::size_t k = 0; k < scores.size(); ++k) {
        const bool left = k == 0 || scores[k] >= scores[k - 1];
        const bool right = k + 1 == scores.size() || scores[k] > scores[k + 1];
        if (left && right && scores[k] > 0.0) {
            peaks.push_back(k);
        }
    }
    std::sort(peaks.begin(), peaks.end(),
              [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return peaks;
}

using period_internal::number_text;

// The depth of the best box over its own uncertainty. The uncertainty has a white part (the
// scatter of single points, over the points in the box) and a red one: points taken close
// together in time (a night, an orbit of the satellite) share slow changes of the sky or the
// instrument, so the box's clumps, not its points, are the independent samples of that part.
// Its size is what the clumps' means outside the box scatter beyond the white part.
double eclipse_significance(const time_series& series, double period, const box_fit& box) {
    const std::size_t n = series.time.size();
    const double start = *std::min_element(series.time.begin(), series.time.end());
    std::vector<double> phase(n);
    std::vector<bool> inside(n);
    double sum_in = 0.0, sum_out = 0.0;
    double count_in = 0.0, count_out = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        phase[i] = fold_phase(series.time[i], period, start);
        double from_start = phase[i] - box.phase_start;
        from_start -= std::floor(from_start);
        inside[i] = from_start < box.phase_width;
        (inside[i] ? sum_in : sum_out) += series.flux[i];
        (inside[i] ? count_in : count_out) += 1.0;
    }
    if (count_in < 1.0 || count_out < 2.0) {
        return 0.0;
    }
    const double mean_out = sum_out / count_out;
    const double depth = mean_out - sum_in / count_in;
    const double white = point_noise(phase, series.flux);

    // clumps: runs of points no further apart in time than the box lasts
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return series.time[a] < series.time[b]; });
    const double gap = box.phase_width * period;
    double clumps_in = 0.0;
    double excess = 0.0; // summed squared clump means beyond the white part
    double clumps_out = 0.0;
    for (std::size_t k = 0; k < n;) {
        double out_sum = 0.0, out_count = 0.0;
        bool any_in = false;
        std::size_t j = k;
        do {
            const std::size_t i = order[j];
            any_in = any_in || inside[i];
            if (!inside[i]) {
                out_sum += series.flux[i];
                out_count += 1.0;
            }
            ++j;
        } while (j < n && series.time[order[j]] - series.time[order[j - 1]] <= gap);
        clumps_in += any_in ? 1.0 : 0.0;
        if (out_count >= 2.0) {
            const double d = out_sum / out_count - mean_out;
            excess += d * d - white * white / out_count;
            clumps_out += 1.0;
        }
        k = j;
    }
    const double red2 = clumps_out >= 3.0 ? std::max(0.0, excess / (clumps_out - 1.0)) : 0.0;
    const double variance =
        white * white * (1.0 / count_in + 1.0 / count_out) + red2 / std::max(1.0, clumps_in);
    if (!(variance > 0.0)) {
        return depth > 0.0 ? std::numeric_limits<double>::max() : 0.0;
    }
    return std::max(0.0, depth / std::sqrt(variance));
}

// Points averaged in bins of time `width`, weighted as the search weighs them: a long series
// at a fast cadence costs the search its length, while eclipses much longer than the bins look
// the same after it.
time_series binned_in_time(const time_series& series, double width) {
    std::vector<std::size_t> order(series.time.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return series.time[a] < series.time[b]; });
    const std::vector<double> weight = point_weights(series);
    time_series out;
    out.source = series.source;
    std::size_t k = 0;
    while (k < order.size()) {
        const double first = series.time[order[k]];
        double w = 0.0, wt = 0.0, wf = 0.0;
        for (; k < order.size() && series.time[order[k]] < first + width; ++k) {
            const std::size_t i = order[k];
            w += weight[i];
            wt += weight[i] * (series.time[i] - first);
            wf += weight[i] * series.flux[i];
        }
        out.time.push_back(first + wt / w);
        out.flux.push_back(wf / w);
        out.error.push_back(1.0 / std::sqrt(w));
    }
    return out;
}

// The trials scored: their frequencies and scores in the grid's order, and each one's place on
// the grid.
struct scored_trials {
    std::vector<double> frequencies;
    std::vector<double> scores;
    std::vector<std::size_t> grid_index;
    // with keep_periodogram, every trial scored on the series, in the grid's order
    std::vector<period_candidate> periodogram;
};

// The box search's scores on the grid where they matter: every eighth trial over the whole
// grid, then every trial around the best peaks of those. The grid's spacing keeps the
// narrowest eclipse expected from drifting by more than half its width, so at the nearest
// sparse trial it drifts by at most two widths over the series: smeared, but still inside the
// widest box (six of its widths), and the eclipses binaries show are mostly wider. So the
// sparse pass finds every peak, and the full one gives the best its full height.
// With `coarse` (the series binned coarser still), the sparse pass only points to the peaks:
// it runs on the coarse series, and every score kept is then the series' own, around the
// peaks alone (the periodogram has the sparse trials scored on the series too, at their cost).
scored_trials grid_scores(const time_series& series, const time_series* coarse,
                          const std::vector<double>& grid, const period_search_options& options) {
    constexpr std::size_t stride = 8;
    // the judge looks at the best five peaks and those that tie with the best
    constexpr std::size_t kept_peaks = 50;
    std::vector<std::size_t> sparse;
    for (std::size_t k = 0; k < grid.size(); k += stride) {
        sparse.push_back(k);
    }
    if (sparse.back() + 1 != grid.size()) {
        sparse.push_back(grid.size() - 1);
    }
    std::vector<double> sparse_frequencies(sparse.size());
    for (std::size_t k = 0; k < sparse.size(); ++k) {
        sparse_frequencies[k] = grid[sparse[k]];
    }
    const std::vector<double> sparse_scores =
        coarse ? box_scores(*coarse, sparse_frequencies, options.threads, options.progress, true)
               : box_scores(series, sparse_frequencies, options.threads, options.progress);
    std::vector<double> score(grid.size(), 0.0);
    std::vector<bool> scored(grid.size(), false); // with the series' own score
    if (!coarse) {
        for (std::size_t k = 0; k < sparse.size(); ++k) {
            score[sparse[k]] = sparse_scores[k];
            scored[sparse[k]] = true;
        }
    }
    // every trial up to the neighbouring sparse ones, so that the best peak's neighbours on the
    // grid are scored
    std::vector<std::size_t> around;
    const std::vector<std::size_t> peaks = peaks_of(sparse_scores);
    for (std::size_t k = 0; k < peaks.size() && k < kept_peaks; ++k) {
        const std::size_t centre = sparse[peaks[k]];
        const std::size_t from = centre >= stride ? centre - stride : 0;
        const std::size_t to = std::min(centre + stride + 1, grid.size());
        for (std::size_t j = from; j < to; ++j) {
            if (!scored[j]) {
                scored[j] = true;
                around.push_back(j);
            }
        }
    }
    std::vector<double> around_frequencies(around.size());
    for (std::size_t k = 0; k < around.size(); ++k) {
        around_frequencies[k] = grid[around[k]];
    }
    const std::vector<double> around_scores =
        box_scores(series, around_frequencies, options.threads);
    for (std::size_t k = 0; k < around.size(); ++k) {
        score[around[k]] = around_scores[k];
    }
    scored_trials out;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (scored[k]) {
            out.frequencies.push_back(grid[k]);
            out.scores.push_back(score[k]);
            out.grid_index.push_back(k);
        }
    }
    if (options.keep_periodogram) {
        if (coarse) {
            std::vector<std::size_t> rest;
            std::vector<double> rest_frequencies;
            for (const std::size_t k : sparse) {
                if (!scored[k]) {
                    rest.push_back(k);
                    rest_frequencies.push_back(grid[k]);
                }
            }
            const std::vector<double> rest_scores =
                box_scores(series, rest_frequencies, options.threads);
            for (std::size_t k = 0; k < rest.size(); ++k) {
                score[rest[k]] = rest_scores[k];
                scored[rest[k]] = true;
            }
        }
        // longest period first
        for (std::size_t k = grid.size(); k-- > 0;) {
            if (scored[k]) {
                out.periodogram.push_back({1.0 / grid[k], score[k]});
            }
        }
    }
    return out;
}

} // namespace

period_result period_find(const time_series& series, const period_search_options& options) {
    const span_of_times times = times_of(series);
    const double span = times.end - times.start;
    period_result result;

    // The range: the defaults, then no longer than the data can show.
    double max_period = options.max_period > 0.0 ? options.max_period : 0.5 * span;
    if (max_period > span) {
        max_period = span;
        result.notes.push_back("the longest period searched is the time span of the series, " +
                               number_text(span));
    }
    double min_period = options.min_period > 0.0 ? options.min_period : default_min_period;
    if (!(options.min_period > 0.0) && !(max_period > 2.0 * min_period)) {
        min_period = std::max(2.0 * times.median_step, 0.05 * max_period);
        result.notes.push_back("the series spans only " + number_text(span) + ", so periods from " +
                               number_text(min_period) + " are searched");
    }
    if (!(max_period > min_period)) {
        throw input_error(series.source + ": no period to search between " +
                          number_text(min_period) + " and " + number_text(max_period) +
                          " (the series spans " + number_text(span) + ").");
    }
    result.min_period = min_period;
    result.max_period = max_period;

    // Fluxes that do not change (beyond rounding) show no eclipse at any period.
    const auto [low_flux, high_flux] = std::minmax_element(series.flux.begin(), series.flux.end());
    if (!(*high_flux - *low_flux > 1e-9 * std::max(std::abs(*low_flux), std::abs(*high_flux)))) {
        return result;
    }

    // A fast cadence binned to a tenth of the shortest eclipse expected.
    const double bin_width = 0.1 * narrowest_eclipse(min_period) * min_period;
    const bool bin = times.median_step < 0.5 * bin_width;
    const time_series binned = bin ? binned_in_time(series, bin_width) : time_series{};
    const time_series& searched = bin ? binned : series;

    // The sparse pass on the series binned to a third of the shortest eclipse expected, where
    // that leaves well under the points searched (a night's run of points at a cadence of
    // minutes), in coarse phase bins: it only points to the peaks, the points score them.
    const time_series coarse = binned_in_time(searched, 3.0 * bin_width);
    const bool use_coarse = 4 * coarse.time.size() < 3 * searched.time.size();
    const std::vector<double> grid = trial_frequencies(min_period, max_period, span);
    const scored_trials trials =
        grid_scores(searched, use_coarse ? &coarse : nullptr, grid, options);
    const std::vector<double>& frequencies = trials.frequencies;
    const std::vector<double>& scores = trials.scores;
    if (options.keep_periodogram) {
        result.periodogram = trials.periodogram;
    }
    const std::vector<std::size_t> peaks = peaks_of(scores);
    if (peaks.empty()) {
        return result;
    }
    // the best peak on a grid twenty times finer
    const std::size_t top_k = peaks.front();
    const std::size_t top_g = trials.grid_index[top_k];
    const double step =
        grid[std::min(top_g + 1, grid.size() - 1)] - grid[top_g > 0 ? top_g - 1 : 0];
    std::vector<double> fine;
    for (int k = -20; k <= 20; ++k) {
        const double f = frequencies[top_k] + k * step / 40.0;
        if (f >= grid.front() && f <= grid.back()) {
            fine.push_back(f);
        }
    }
    const std::vector<double> fine_scores = box_scores(searched, fine, options.threads);
    const auto top = std::max_element(fine_scores.begin(), fine_scores.end()) - fine_scores.begin();
    const double top_frequency = fine[static_cast<std::size_t>(top)];
    result.significance =
        eclipse_significance(searched, 1.0 / top_frequency, box_best(searched, top_frequency));
    if (!(result.significance >= options.min_significance)) {
        return result;
    }
    period_internal::period_choose(series, options, {frequencies, scores, peaks, step},
                                   top_frequency, result);
    return result;
}

} // namespace dorvane::lab