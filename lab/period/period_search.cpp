// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/period_search.h"

#include "lab/input_error.h"
#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
        const double x = phase * bins_ - 0.5;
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
    const int bins = std::clamp(static_cast<int>(n / 30), 50, 500);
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

    const phase_template curve(phase, series.flux, std::clamp(static_cast<int>(n / 30), 50, 500));
    std::vector<double> sum(2 * static_cast<std::size_t>(bins), 0.0);
    std::vector<double> sum_squares(sum.size(), 0.0);
    std::vector<double> count(sum.size(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const int b = std::clamp(static_cast<int>(phase[i] * bins), 0, bins - 1);
        if (!split.bin_in_eclipse[static_cast<std::size_t>(b)]) {
            continue;
        }
        const double cycle = std::floor((series.time[i] - epoch) / period);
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
    const bool differ = pairs >= 2 && scatter > 0.0 &&
                        (chi2 - pairs) / std::sqrt(2.0 * pairs) > 5.0 &&
                        std::sqrt(squares / pairs) > 0.02 * depth;
    return {differ, runs >= 2};
}

} // namespace

period_result period_find(const time_series& series, const period_search_options& options) {
    const span_of_times times = times_of(series);
    const double span = times.end - times.start;
    const double min_period =
        options.min_period > 0.0 ? options.min_period : 2.0 * times.median_step;
    const double max_period = options.max_period > 0.0 ? options.max_period : 0.5 * span;
    if (!(max_period > min_period)) {
        throw input_error(series.source + ": no period to search between " +
                          std::to_string(min_period) + " and " + std::to_string(max_period) + ".");
    }
    const std::vector<double> frequencies = trial_frequencies(min_period, max_period, span);
    const std::vector<double> scores = box_scores(series, frequencies, options.threads);

    period_result result;
    result.periodogram.reserve(frequencies.size());
    for (std::size_t k = frequencies.size(); k-- > 0;) {
        result.periodogram.push_back({1.0 / frequencies[k], scores[k]});
    }
    const std::vector<std::size_t> peaks = peaks_of(scores);
    if (peaks.empty()) {
        throw input_error(series.source + ": no dip repeats at any period from " +
                          std::to_string(min_period) + " to " + std::to_string(max_period) + ".");
    }

    // the best peak on a grid twenty times finer
    const double step = frequencies.size() > 1 ? frequencies[1] - frequencies[0] : 0.0;
    std::vector<double> fine;
    for (int k = -40; k <= 40; ++k) {
        const double f = frequencies[peaks.front()] + k * step / 20.0;
        if (f > 0.0) {
            fine.push_back(f);
        }
    }
    const std::vector<double> fine_scores = box_scores(series, fine, options.threads);
    const auto top = std::max_element(fine_scores.begin(), fine_scores.end()) - fine_scores.begin();
    const refined best = refine(series, 1.0 / fine[static_cast<std::size_t>(top)]);

    const halves_verdict verdict = compare_halves(series, best.period, best.epoch);
    const bool doubled = verdict.differ || !verdict.second_dip;
    result.eclipses_alike = !verdict.differ && !verdict.second_dip;
    if (doubled) {
        result.period = 2.0 * best.period;
        result.period_error = 2.0 * best.period_error;
        result.candidates.push_back({best.period, scores[peaks.front()]});
    } else {
        result.period = best.period;
        result.period_error = best.period_error;
    }
    const primary_minimum minimum = primary_minimum_find(series, result.period);
    result.epoch = minimum.epoch;
    result.epoch_error = minimum.error;

    // the other peaks, apart from the one refined
    for (std::size_t k = 1; k < peaks.size() && result.candidates.size() < 5; ++k) {
        const double f = frequencies[peaks[k]];
        if (std::abs(f - frequencies[peaks.front()]) > 3.0 * step) {
            result.candidates.push_back({1.0 / f, scores[peaks[k]]});
        }
    }
    return result;
}

} // namespace dorvane::lab
