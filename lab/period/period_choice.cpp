// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/period_choice.h"

#include "lab/period/fold_refine.h"
#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace dorvane::lab {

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

namespace period_internal {

std::string number_text(double x) {
    std::ostringstream text;
    text << std::setprecision(6) << x;
    return text.str();
}

namespace {

struct halves_verdict {
    bool differ;     // the two halves of the fold at 2P differ beyond the noise
    bool second_dip; // the fold at P holds a second dip apart from the primary
    double depth;    // of the deepest dip, as a fraction of the light outside the eclipses
    int dips;        // separate dips in the fold at P
    bool dips_alike; // two dips whose deepest bins agree within the noise and a tenth
};

// The dips of a fold: runs of eclipse bins around the orbit. A bin without points (a gap in the
// phases covered) neither ends nor starts a run, and a run counts only when the light it lost
// is beyond 5 times its noise in all: among a few hundred bins of noise alone, one falls 4σ
// below the level now and then. Each dip's depth at its deepest bin, with that bin's noise.
struct fold_dip {
    double depth;
    double error;
};

std::vector<fold_dip> dips_in_fold(const phase_profile& profile, const eclipse_split& split,
                                   double noise) {
    std::vector<std::size_t> filled; // the bins holding points, in phase order
    for (std::size_t b = 0; b < profile.count.size(); ++b) {
        if (profile.count[b] > 0) {
            filled.push_back(b);
        }
    }
    const std::size_t m = filled.size();
    const auto in_eclipse = [&](std::size_t k) { return split.bin_in_eclipse[filled[k % m]]; };
    std::vector<fold_dip> dips;
    for (std::size_t k = 0; k < m; ++k) {
        if (!in_eclipse(k) || in_eclipse(k + m - 1)) {
            continue;
        }
        double lost = 0.0;
        double points = 0.0;
        fold_dip deepest{0.0, 0.0};
        for (std::size_t j = k; j < k + m && in_eclipse(j); ++j) {
            const std::size_t b = filled[j % m];
            lost += profile.count[b] * (split.level - profile.mean[b]);
            points += profile.count[b];
            if (split.level - profile.mean[b] > deepest.depth) {
                deepest = {split.level - profile.mean[b], noise / std::sqrt(profile.count[b])};
            }
        }
        if (lost > 5.0 * noise * std::sqrt(points)) {
            dips.push_back(deepest);
        }
    }
    return dips;
}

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
    const double noise = split.noise;
    const int bins = static_cast<int>(split.bin_in_eclipse.size());

    const phase_profile profile = phase_profile_make(phase, series.flux, bins);
    const std::vector<fold_dip> dips = dips_in_fold(profile, split, noise);
    const int runs = static_cast<int>(dips.size());
    const bool dips_alike = runs == 2 && std::abs(dips[0].depth - dips[1].depth) <
                                             4.0 * std::hypot(dips[0].error, dips[1].error) +
                                                 0.1 * std::max(dips[0].depth, dips[1].depth);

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
    return {differ, runs >= 2, split.level > 0.0 ? depth / split.level : 0.0, runs, dips_alike};
}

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

} // namespace

void period_choose(const time_series& series, const period_search_options& options,
                   const searched_peaks& search, double top_frequency, period_result& result) {
    const std::vector<double>& frequencies = search.frequencies;
    const std::vector<double>& scores = search.scores;
    const std::vector<std::size_t>& peaks = search.peaks;
    const double step = search.step;
    const std::size_t top_k = peaks.front();
    const double min_period = result.min_period;
    const double max_period = result.max_period;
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
    // Two dips alike, half an orbit apart, may be one eclipse of half the period seen twice (a
    // peak at twice the orbit can win the search where a sparse series lines up by chance):
    // when the fold at half P shows one dip and its odd and even cycles agree, the rule starts
    // from there, and the model, where it judges, reads that fold both ways as below.
    if (verdict.dips_alike && best.period / 2.0 >= min_period) {
        const halves_verdict half = compare_halves(series, best.period / 2.0, best.epoch);
        if (!half.second_dip && !half.differ) {
            best.period /= 2.0;
            best.period_error /= 2.0;
            chosen_frequency *= 2.0;
            verdict = half;
        }
    }
    // With a judge, the fold is read both ways with the model's same parameters: one eclipse
    // an orbit of P (the companion too faint to show its own), or two at 2P, whose depths the
    // model may part. Neither reading has more freedom, so neither needs to be significantly
    // better: the lower χ² gives the orbit, and the other is named while it fits within 9.
    // Sparse series leave the comparison above few points; the model uses all of them. A
    // difference seen above stands only where the doubled period fits at least as well: at
    // twice a true orbit the model would need four eclipses.
    bool half_alike = false;
    if (options.judge && !verdict.second_dip && 2.0 * best.period <= max_period) {
        // χ² at 2P below that at P, in units of the better fit's scatter; NaN when either
        // cannot be fitted
        const auto gain_of = [&](const std::function<period_judgement(double)>& judge) {
            const period_judgement single = judge(best.period);
            const period_judgement doubled = judge(2.0 * best.period);
            if (!(single.dof > 0.0 && doubled.dof > 0.0)) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            const double variance = std::min(single.chi2 / single.dof, doubled.chi2 / doubled.dof);
            return variance > 0.0 ? (single.chi2 - doubled.chi2) / variance : 0.0;
        };
        double gain = gain_of(options.judge);
        // the quick judge's single solve can stop in a wrong valley at P (a faint companion's
        // total eclipse) and so favour 2P: the doubling stands on the whole fit's
        if (gain > 0.0 && options.judge_closely) {
            gain = gain_of(options.judge_closely);
        }
        if (!std::isnan(gain)) {
            verdict.differ = gain > 0.0;
            half_alike = verdict.differ && gain < 9.0;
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
            if (half_alike) {
                result.ambiguous.push_back(result.candidates.back());
            }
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
}

} // namespace period_internal

} // namespace dorvane::lab
