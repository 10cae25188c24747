// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/period_search.h"

#include "lab/input_error.h"
#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numeric>
#include <sstream>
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

// A curve of the folded series: bin means, empty bins filled from their neighbours, lightly
// smoothed, read between bin centres by straight lines.
class phase_template {
public:
    phase_template(std::span<const double> phase, std::span<const double> value, int bins)
        : bins_(bins) {
        const phase_profile profile = phase_profile_make(phase, value, bins);
        std::vector<double> filled = profile.mean;
        for (int b = 0; b < bins; ++b) {
            if (!std::isnan(filled[static_cast<std::size_t>(b)])) {
                continue;
            }
            // the nearest bins on either side that hold points
            int left = 1;
            while (left < bins && std::isnan(profile.mean[index(b - left)])) {
                ++left;
            }
            int right = 1;
            while (right < bins && std::isnan(profile.mean[index(b + right)])) {
                ++right;
            }
            const double a = profile.mean[index(b - left)];
            const double c = profile.mean[index(b + right)];
            filled[static_cast<std::size_t>(b)] = a + (c - a) * left / (left + right);
        }
        curve_.resize(filled.size());
        for (int b = 0; b < bins; ++b) {
            curve_[index(b)] =
                0.25 * filled[index(b - 1)] + 0.5 * filled[index(b)] + 0.25 * filled[index(b + 1)];
        }
    }

    // value and slope (per orbit) at a phase in [0, 1)
    std::pair<double, double> at(double phase) const {
        // a phase outside [0, 1) (NaN included) reads the curve at 0
        const double x = phase >= 0.0 && phase < 1.0 ? phase * bins_ - 0.5 : -0.5;
        const double left = std::floor(x);
        const double u = x - left;
        const int b = static_cast<int>(left);
        const double a = curve_[index(b)];
        const double c = curve_[index(b + 1)];
        return {a + (c - a) * u, (c - a) * bins_};
    }

private:
    std::size_t index(int b) const {
        return static_cast<std::size_t>(((b % bins_) + bins_) % bins_);
    }

    int bins_;
    std::vector<double> curve_;
};

struct refined {
    double period;
    double period_error;
    double epoch;
    double epoch_error;
};

// Least squares for period and epoch against the folded series' own mean curve: each round
// folds with the current values, takes the curve, and moves both along its slopes; the
// covariance of that fit, scaled by the scatter about the curve, gives the uncertainties.
refined refine(const time_series& series, double period) {
    const std::size_t n = series.time.size();
    double epoch = primary_minimum_epoch(series, period);
    const int bins = static_cast<int>(std::clamp<std::size_t>(n / 30, 50, 500));
    std::vector<double> phase(n);
    const std::vector<double> weight = point_weights(series);
    refined out{period, 0.0, epoch, 0.0};
    for (int round = 0; round < 8; ++round) {
        for (std::size_t i = 0; i < n; ++i) {
            phase[i] = fold_phase(series.time[i], period, epoch);
        }
        const phase_template curve(phase, series.flux, bins);
        double a00 = 0.0, a01 = 0.0, a11 = 0.0, b0 = 0.0, b1 = 0.0, chi2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto [value, slope] = curve.at(phase[i]);
            const double r = series.flux[i] - value;
            const double j0 = -slope / period;                                       // d/d epoch
            const double j1 = -slope * (series.time[i] - epoch) / (period * period); // d/d period
            const double w = weight[i];
            a00 += w * j0 * j0;
            a01 += w * j0 * j1;
            a11 += w * j1 * j1;
            b0 += w * j0 * r;
            b1 += w * j1 * r;
            chi2 += w * r * r;
        }
        const double det = a00 * a11 - a01 * a01;
        if (!(det > 0.0)) {
            break;
        }
        const double d_epoch = (a11 * b0 - a01 * b1) / det;
        const double d_period = (a00 * b1 - a01 * b0) / det;
        const double dof = std::max(1.0, static_cast<double>(n) - 2.0 - bins);
        const double scale = chi2 / dof;
        out = {period, std::sqrt(scale * a00 / det), epoch, std::sqrt(scale * a11 / det)};
        // a step far beyond the uncertainty means the fit has lost the eclipses
        if (std::abs(d_period) > 0.01 * period) {
            break;
        }
        period += d_period;
        epoch += d_epoch;
        out.period = period;
        out.epoch = epoch;
        if (std::abs(d_period) < 1e-3 * out.period_error) {
            break;
        }
    }
    return out;
}

struct halves_verdict {
    bool differ;     // the two halves of the fold at 2P differ beyond the noise
    bool second_dip; // the fold at P holds a second dip apart from the primary
    double depth;    // of the deepest dip, as a fraction of the light outside the eclipses
    int dips;        // separate dips in the fold at P
};

// Odd against even eclipses: the residuals about the fold at P, in the phases where that fold
// is in eclipse, compared between even and odd cycles bin by bin. Residuals rather than bin
// means, so that a steep ingress sampled differently in two cycles does not count as a change.
halves_verdict compare_halves(const time_series& series, double period, double epoch) {
    const std::size_t n = series.time.size();
    std::vector<double> phase(n);
    for (std::size_t i = 0; i < n; ++i) {
        phase[i] = fold_phase(series.time[i], period, epoch);
    }
    const eclipse_split split = eclipse_split_find(phase, series.flux);
    const double noise = point_noise(phase, series.flux);
    const int bins = static_cast<int>(split.bin_in_eclipse.size());

    // runs of eclipse bins around the orbit: more than one is a second dip
    int runs = 0;
    for (int b = 0; b < bins; ++b) {
        const bool here = split.bin_in_eclipse[static_cast<std::size_t>(b)];
        const bool before = split.bin_in_eclipse[static_cast<std::size_t>((b + bins - 1) % bins)];
        runs += here && !before ? 1 : 0;
    }

    const phase_template curve(phase, series.flux,
                               static_cast<int>(std::clamp<std::size_t>(n / 30, 50, 500)));
    std::vector<double> sum(2 * static_cast<std::size_t>(bins), 0.0);
    std::vector<double> sum_squares(sum.size(), 0.0);
    std::vector<double> count(sum.size(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const int b = phase_bin(phase[i], bins);
        if (!split.bin_in_eclipse[static_cast<std::size_t>(b)]) {
            continue;
        }
        // the cycle of the nearest primary minimum, so that both halves of one eclipse count alike
        const double cycle = std::round((series.time[i] - epoch) / period);
        const bool odd = std::fmod(std::abs(cycle), 2.0) == 1.0;
        const std::size_t k = static_cast<std::size_t>(b) + (odd ? sum.size() / 2 : 0);
        const double r = series.flux[i] - curve.at(phase[i]).first;
        sum[k] += r;
        sum_squares[k] += r * r;
        count[k] += 1.0;
    }
    // The scatter within a bin and parity: the noise, and where points are sparse also the
    // misfit of the mean curve across the bin, which odd and even cycles share.
    double within = 0.0;
    double freedom = 0.0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        if (count[k] >= 2) {
            within += sum_squares[k] - sum[k] * sum[k] / count[k];
            freedom += count[k] - 1.0;
        }
    }
    const double scatter = std::max(noise * noise, freedom > 0 ? within / freedom : 0.0);
    double chi2 = 0.0;
    double squares = 0.0;
    int pairs = 0;
    for (int b = 0; b < bins; ++b) {
        const auto even = static_cast<std::size_t>(b);
        const auto odd = even + sum.size() / 2;
        if (count[even] == 0 || count[odd] == 0) {
            continue;
        }
        const double d = sum[even] / count[even] - sum[odd] / count[odd];
        chi2 += d * d / (scatter * (1.0 / count[even] + 1.0 / count[odd]));
        squares += d * d;
        ++pairs;
    }
    // Beyond the noise, and by more than 2 % of the depth: with hardly any noise, the small
    // misfit of the mean curve itself would otherwise count as two different eclipses.
    const phase_profile profile = phase_profile_make(phase, series.flux, bins);
    double lowest = split.level;
    for (const double m : profile.mean) {
        lowest = std::isnan(m) ? lowest : std::min(lowest, m);
    }
    const double depth = split.level - lowest;
    const bool shapes_differ = pairs >= 2 && scatter > 0.0 &&
                               (chi2 - pairs) / std::sqrt(2.0 * pairs) > 5.0 &&
                               std::sqrt(squares / pairs) > 0.02 * depth;
    // The depths alone: each parity's eclipse as a multiple of the shared curve's light lost,
    // fitted over every point weighted by that loss. With few points in each cycle (a sparse
    // ground series) bins seldom hold both parities, but these two depths still part when the
    // odd and the even eclipses differ.
    double even_gg = 0.0, even_rg = 0.0, odd_gg = 0.0, odd_rg = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double value = curve.at(phase[i]).first;
        const double lost = std::max(0.0, split.level - value);
        const bool odd =
            std::fmod(std::abs(std::round((series.time[i] - epoch) / period)), 2.0) == 1.0;
        (odd ? odd_gg : even_gg) += lost * lost;
        (odd ? odd_rg : even_rg) += lost * (series.flux[i] - value);
    }
    bool depths_differ = false;
    if (even_gg > 0.0 && odd_gg > 0.0 && scatter > 0.0) {
        const double d = even_rg / even_gg - odd_rg / odd_gg;
        depths_differ = std::abs(d) > 3.0 * std::sqrt(scatter * (1.0 / even_gg + 1.0 / odd_gg)) &&
                        std::abs(d) > 0.04;
    }
    const bool differ = shapes_differ || depths_differ;
    return {differ, runs >= 2, split.level > 0.0 ? depth / split.level : 0.0, runs};
}

} // namespace

const char* period_rule_text(period_rule rule) {
    switch (rule) {
    case period_rule::none:
        return "no periodic eclipse found";
    case period_rule::two_eclipses:
        return "primary and secondary eclipse seen";
    case period_rule::one_eclipse:
        return "one eclipse per orbit seen, nothing at any other phase";
    case period_rule::deep_eclipse:
        return "one eclipse seen, deeper than half the light: no equal twin can give it";
    case period_rule::odd_even_differ:
        return "odd and even eclipses differ: they are the primary and the secondary";
    }
    return "";
}

namespace {

std::string number_text(double x) {
    std::ostringstream text;
    text << std::setprecision(6) << x;
    return text.str();
}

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

} // namespace

namespace {

// Where the series is sparse, a few deep points can line up in a box at a wrong period as well
// as at the right one. The judge (the eclipse model's χ²) ranks the best peaks: a peak it fits
// much better (Δχ² > 25 in units of the best fit's scatter) replaces the box search's best, and
// peaks it cannot tell from the chosen one (Δχ² < 9) are named, those it can (separated) are
// no ambiguity even where their box scores tie. Halves and doubles of the chosen period are
// left to the observers' rule.
void judge_peaks(const time_series& series, const std::vector<double>& frequencies,
                 const std::vector<double>& scores, const std::vector<std::size_t>& peaks,
                 double step, const std::function<period_judgement(double)>& judge, refined& best,
                 double& chosen_frequency, double& chosen_score,
                 std::vector<period_candidate>& alike, std::vector<double>& separated) {
    struct trial {
        refined fit;
        double frequency;
        double score;
        period_judgement judgement;
    };
    // multiples and fractions of the box search's best are the observers' rule's to decide
    const auto harmonic_of = [](double p, double q) {
        const double ratio = std::max(p, q) / std::min(p, q);
        return std::abs(ratio - std::round(ratio)) < 1e-3;
    };
    std::vector<trial> trials;
    trials.push_back({best, chosen_frequency, chosen_score, judge(best.period)});
    // the five best peaks, and every one that ties with the best (a sparse series can give
    // dozens: the same few points in the box)
    for (std::size_t k = 0; k < peaks.size() && trials.size() < 40; ++k) {
        const double f = frequencies[peaks[k]];
        const bool tie = scores[peaks[k]] >= (1.0 - 1e-4) * scores[peaks.front()];
        if (trials.size() >= 5 && !tie) {
            break;
        }
        const bool seen = std::any_of(trials.begin(), trials.end(), [&](const trial& t) {
            return std::abs(f - t.frequency) <= 3.0 * step;
        });
        if (seen) {
            continue;
        }
        // A harmonic of the best can neither replace it nor be named beside it: the model (the
        // costly part) judges it only where its score ties, to tell it apart. A peak that is
        // one within its place on the grid is not even refined.
        const double ratio = std::max(f, chosen_frequency) / std::min(f, chosen_frequency);
        if (!tie && std::abs(ratio - std::round(ratio)) < ratio * step / f) {
            trials.push_back({{1.0 / f, 0.0, 0.0, 0.0}, f, scores[peaks[k]], {}});
            continue;
        }
        const refined r = refine(series, 1.0 / f);
        const bool judged = tie || !harmonic_of(r.period, best.period);
        trials.push_back({r, f, scores[peaks[k]], judged ? judge(r.period) : period_judgement{}});
    }
    double variance = std::numeric_limits<double>::infinity();
    std::size_t lowest = 0;
    for (std::size_t k = 0; k < trials.size(); ++k) {
        const period_judgement& j = trials[k].judgement;
        if (j.dof > 0.0 && j.chi2 >= 0.0) {
            variance = std::min(variance, j.chi2 / j.dof);
            const bool eligible = k == 0 || !harmonic_of(trials[k].fit.period, best.period);
            if (eligible &&
                (j.chi2 < trials[lowest].judgement.chi2 || !(trials[lowest].judgement.dof > 0.0))) {
                lowest = k;
            }
        }
    }
    if (!(variance > 0.0) || !std::isfinite(variance)) {
        return;
    }
    const auto delta = [&](const trial& t) {
        return (t.judgement.chi2 - trials[lowest].judgement.chi2) / variance;
    };
    if (lowest != 0 && delta(trials.front()) > 25.0) {
        best = trials[lowest].fit;
        chosen_frequency = trials[lowest].frequency;
        chosen_score = trials[lowest].score;
    } else {
        lowest = 0;
    }
    const auto harmonic = [&](double p) { return harmonic_of(p, best.period); };
    for (std::size_t k = 0; k < trials.size(); ++k) {
        if (k == lowest || !(trials[k].judgement.dof > 0.0)) {
            continue;
        }
        if (delta(trials[k]) >= 9.0) {
            separated.push_back(trials[k].frequency);
        } else if (!harmonic(trials[k].fit.period)) {
            alike.push_back({trials[k].fit.period, trials[k].score});
        }
    }
}

// The box search's scores on the grid where they matter: every few trials over the whole
// grid, then every trial around the best peaks of those. A peak is a few trials wide on the
// grid (its spacing keeps the narrowest eclipse expected from drifting by more than half its
// width), so the sparse pass finds every peak, and the full one gives the best its full
// height. The trials scored, in the grid's order.
std::pair<std::vector<double>, std::vector<double>>
grid_scores(const time_series& series, const std::vector<double>& grid,
            const period_search_options& options) {
    constexpr std::size_t stride = 4;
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
        box_scores(series, sparse_frequencies, options.threads, options.progress);
    std::vector<double> score(grid.size(), 0.0);
    std::vector<bool> scored(grid.size(), false);
    for (std::size_t k = 0; k < sparse.size(); ++k) {
        score[sparse[k]] = sparse_scores[k];
        scored[sparse[k]] = true;
    }
    std::vector<std::size_t> around;
    const std::vector<std::size_t> peaks = peaks_of(sparse_scores);
    for (std::size_t k = 0; k < peaks.size() && k < kept_peaks; ++k) {
        const std::size_t centre = sparse[peaks[k]];
        const std::size_t from = centre >= stride ? centre - stride + 1 : 0;
        const std::size_t to = std::min(centre + stride, grid.size());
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
    std::pair<std::vector<double>, std::vector<double>> out;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (scored[k]) {
            out.first.push_back(grid[k]);
            out.second.push_back(score[k]);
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

    const auto [frequencies, scores] =
        grid_scores(searched, trial_frequencies(min_period, max_period, span), options);
    if (options.keep_periodogram) {
        result.periodogram.reserve(frequencies.size());
        for (std::size_t k = frequencies.size(); k-- > 0;) {
            result.periodogram.push_back({1.0 / frequencies[k], scores[k]});
        }
    }
    const std::vector<std::size_t> peaks = peaks_of(scores);
    if (peaks.empty()) {
        return result;
    }
    // the best peak on a grid twenty times finer
    const std::size_t top_k = peaks.front();
    const double step = frequencies[std::min(top_k + 1, frequencies.size() - 1)] -
                        frequencies[top_k > 0 ? top_k - 1 : 0];
    std::vector<double> fine;
    for (int k = -20; k <= 20; ++k) {
        const double f = frequencies[top_k] + k * step / 40.0;
        if (f >= frequencies.front() && f <= frequencies.back()) {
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
    refined best = refine(series, 1.0 / top_frequency);
    double chosen_frequency = top_frequency;
    double chosen_score = scores[top_k];
    std::vector<period_candidate> alike_in_model;
    std::vector<double> separated;
    if (options.judge) {
        judge_peaks(series, frequencies, scores, peaks, step, options.judge, best, chosen_frequency,
                    chosen_score, alike_in_model, separated);
    }

    // The observers' rule for the orbit from the best peak P.
    halves_verdict verdict = compare_halves(series, best.period, best.epoch);
    // With a judge, odd and even eclipses differ when the model fits the doubled period much
    // better (it can give the two eclipses different depths there, not at P): sparse series
    // leave the comparison above few points, the model uses all of them. A difference seen
    // above stands only where the doubled period fits at least as well: at twice a true orbit
    // the model would need four eclipses.
    if (options.judge && !verdict.second_dip && 2.0 * best.period <= max_period) {
        const period_judgement single = options.judge(best.period);
        const period_judgement doubled = options.judge(2.0 * best.period);
        if (single.dof > 0.0 && doubled.dof > 0.0) {
            const double variance = std::min(single.chi2 / single.dof, doubled.chi2 / doubled.dof);
            const double gain = variance > 0.0 ? (single.chi2 - doubled.chi2) / variance : 0.0;
            verdict.differ = gain > 9.0 || (verdict.differ && gain > 0.0);
        }
    }
    double period = best.period;
    double period_error = best.period_error;
    if (verdict.second_dip) {
        result.rule = period_rule::two_eclipses;
        // more dips than an orbit has: a whole fraction of the period, below the range
        if (verdict.dips > 2 && best.period / 2.0 < min_period) {
            result.notes.push_back("the fold shows " + std::to_string(verdict.dips) +
                                   " dips per period: the orbit may be a fraction of it, below "
                                   "the shortest period searched");
        }
    } else if (verdict.differ) {
        result.rule = period_rule::odd_even_differ;
        if (2.0 * best.period <= max_period) {
            period = 2.0 * best.period;
            period_error = 2.0 * best.period_error;
            result.candidates.push_back({best.period, chosen_score});
        } else {
            result.notes.push_back("odd and even eclipses differ, so the orbit may be " +
                                   number_text(2.0 * best.period) +
                                   ", beyond the longest period searched");
        }
    } else if (verdict.depth > 0.5) {
        result.rule = period_rule::deep_eclipse;
    } else {
        result.rule = period_rule::one_eclipse;
        if (2.0 * best.period <= max_period) {
            result.twin_period = 2.0 * best.period;
        } else {
            result.notes.push_back("for two equal eclipses the orbit would be " +
                                   number_text(2.0 * best.period) +
                                   ", beyond the longest period searched");
        }
    }
    result.found = true;
    result.period = period;
    result.period_error = period_error;
    const primary_minimum minimum = primary_minimum_find(series, result.period);
    result.epoch = minimum.epoch;
    result.epoch_error = minimum.error;

    // the other peaks, apart from the one refined
    const double best_score = scores[top_k];
    for (std::size_t k = 0; k < peaks.size() && result.candidates.size() < 5; ++k) {
        const double f = frequencies[peaks[k]];
        if (std::abs(f - chosen_frequency) > 3.0 * step) {
            result.candidates.push_back({1.0 / f, scores[peaks[k]]});
            const bool judged_apart =
                std::any_of(separated.begin(), separated.end(),
                            [&](double g) { return std::abs(f - g) <= 3.0 * step; });
            if (std::abs(scores[peaks[k]] - best_score) <= 1e-4 * best_score && !judged_apart) {
                result.ambiguous.push_back(result.candidates.back());
            }
        }
    }
    for (const period_candidate& c : alike_in_model) {
        const bool named = std::any_of(result.ambiguous.begin(), result.ambiguous.end(),
                                       [&](const period_candidate& a) {
                                           return std::abs(a.period - c.period) < 1e-3 * c.period;
                                       });
        if (!named) {
            result.ambiguous.push_back(c);
        }
    }
    return result;
}

} // namespace dorvane::lab
