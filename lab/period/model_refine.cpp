// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/period/model_refine.h"

#include "lab/fit/light_curve_fit.h"
#include "lab/input_error.h"
#include "lab/phase/phase.h"
#include "lab/phase/phase_profile.h"
#include "model/phase_intensity.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <utility>

namespace dorvane::lab {

double red_noise_factor(std::span<const double> time, std::span<const double> residual,
                        std::span<const double> scales) {
    const std::size_t n = time.size();
    if (n < 4) {
        return 1.0;
    }
    double single = 0.0;
    for (const double r : residual) {
        single += r * r;
    }
    single /= static_cast<double>(n - 1);
    if (!(single > 0.0)) {
        return 1.0;
    }
    double sum = 0.0;
    int used = 0;
    for (const double scale : scales) {
        // bins of the scale in time; a bin of one point says nothing about correlation
        double observed = 0.0;
        double expected = 0.0;
        int bins = 0;
        for (std::size_t k = 0; k < n;) {
            double total = 0.0;
            std::size_t j = k;
            for (; j < n && time[j] < time[k] + scale; ++j) {
                total += residual[j];
            }
            const double m = static_cast<double>(j - k);
            if (m >= 2.0) {
                observed += (total / m) * (total / m);
                expected += single / m;
                ++bins;
            }
            k = j;
        }
        if (bins >= 5) {
            sum += std::sqrt(observed / expected * (bins - 1.0) / bins);
            ++used;
        }
    }
    return used > 0 ? std::max(1.0, sum / used) : 1.0;
}

namespace {

// The fold at the found period as the fit takes it: every point while there are few, else
// weighted means in 1,000 phase bins (the shape only; the timing uses every point).
constexpr std::size_t shape_bins = 1000;

observations fold_for_shape(const time_series& series, const std::vector<double>& weight,
                            double period, double epoch) {
    constexpr std::size_t bins = shape_bins;
    const std::size_t n = series.time.size();
    observations data;
    if (n <= 2 * bins) {
        for (std::size_t i = 0; i < n; ++i) {
            data.phase.push_back(fold_phase(series.time[i], period, epoch));
            data.intensity.push_back(series.flux[i]);
            data.sigma.push_back(1.0 / std::sqrt(weight[i]));
        }
        return data;
    }
    std::vector<std::array<double, 3>> sums(bins, {0.0, 0.0, 0.0}); // w, w·phase, w·flux
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = fold_phase(series.time[i], period, epoch);
        const auto b = static_cast<std::size_t>(phase_bin(phase, static_cast<int>(bins)));
        sums[b][0] += weight[i];
        sums[b][1] += weight[i] * phase;
        sums[b][2] += weight[i] * series.flux[i];
    }
    for (const auto& [w, wp, wf] : sums) {
        if (w > 0.0) {
            data.phase.push_back(wp / w);
            data.intensity.push_back(wf / w);
            data.sigma.push_back(1.0 / std::sqrt(w));
        }
    }
    return data;
}

// model_intensity of one shape at many phases, value for value: where the disks cannot touch
// (the phase further from 0 and ½ than asin(radius1 + radius2) / 2π, with a margin far beyond
// rounding) it gives the whole light without the trigonometry, which most points of a
// detached binary's fold need not.
class uniform_curve {
public:
    explicit uniform_curve(const param_values& p)
        : p_(p), cos_i_(std::cos(p[p_inclination] * (std::numbers::pi / 180.0))),
          whole_(p[p_scale] * (p[p_fraction] * 1.0 + (1.0 - p[p_fraction]) * 1.0)) {
        const double touch = p[p_radius1] + p[p_radius2];
        reach_ = touch < 1.0 ? std::asin(touch) / (2.0 * std::numbers::pi) + 1e-9 : 1.0;
    }

    double operator()(double phase) const {
        const double x = phase - p_[p_shift];
        // in orbits from the nearer conjunction
        const double half_turns = 2.0 * x;
        if (std::abs(half_turns - std::round(half_turns)) > 2.0 * reach_) {
            return whole_;
        }
        return p_[p_scale] *
               phase_intensity(p_[p_radius1], p_[p_radius2], p_[p_fraction], cos_i_, x);
    }

private:
    param_values p_;
    double cos_i_;
    double whole_;
    double reach_ = 1.0;
};

// The χ² of the model over every point at its own phase. Not the bins' χ² plus the scatter
// of the points about their bin's mean: within a bin the light changes along ingress and
// egress, and that change, which the model follows, counts there as scatter; a fold at twice
// the period has bins twice as long in time, so that sum wrongly favours the shorter period
// wherever eclipses are sharp and the noise is low.
double chi2_over_points(const time_series& series, const std::vector<double>& weight,
                        const param_values& values, double period, double epoch) {
    const uniform_curve model(values);
    double chi2 = 0.0;
    for (std::size_t i = 0; i < series.time.size(); ++i) {
        const double r = series.flux[i] - model(fold_phase(series.time[i], period, epoch));
        chi2 += weight[i] * r * r;
    }
    return chi2;
}

// The phase half-width of the model's eclipse at phase 0, in orbits; 0 when it shows none.
double eclipse_half_width(const param_values& shape) {
    constexpr int steps = 4000;
    const double outside = model_intensity(shape, 0.25);
    int k = 0;
    while (k < steps && model_intensity(shape, 0.25 * k / steps) < outside * (1.0 - 1e-9)) {
        ++k;
    }
    return 0.25 * k / steps;
}

} // namespace

namespace {

// The model fitted to the fold at a period (epoch at the deepest dip): its judgement, and its
// values, the shape the refinement starts from at that period, with the epoch of
// that fold.
struct judged_fit {
    period_judgement judgement;
    std::optional<param_values> values;
    double epoch = 0.0;
};

// The deepest dip's epoch as primary_minimum_epoch finds it, from the fold as the fit takes it
// (phase bins where the points are many: a start for the fit, at a fraction of the cost), the
// cycle nearest the middle of the series.
double fold_epoch(const time_series& series, const std::vector<double>& weight, double period) {
    const auto [low, high] = std::minmax_element(series.time.begin(), series.time.end());
    const observations fold = fold_for_shape(series, weight, period, *low);
    const double epoch = *low + deepest_dip(fold.phase, fold.intensity).phase * period;
    return epoch + std::round((0.5 * (*low + *high) - epoch) / period) * period;
}

// From `from`, where given: its values start the one local solve and its epoch folds, so that
// periods close together are judged along one valley of the fit.
judged_fit judge_fit(const time_series& series, double period, bool closely = false,
                     const judged_fit* from = nullptr) {
    try {
        const std::vector<double> weight = point_weights(series);
        const double epoch = from ? from->epoch : fold_epoch(series, weight, period);
        // χ² and the values are all the judge and the refinement take: no walk of the χ²
        // surface for the uncertainties. One local solve, from the grid's best valley: the
        // other valleys and mirrored branches the whole fit also descends (four to six solves)
        // fit about as well where they matter, and the judge only ranks periods by χ².
        fit_options options;
        options.profile = false;
        const observations fold = fold_for_shape(series, weight, period, epoch);
        const std::vector<param_values> starts = from ? std::vector<param_values>{*from->values}
                                                 : closely ? std::vector<param_values>{}
                                                           : global_starts(fold, options, 1);
        if (!starts.empty()) {
            options.start = starts.front();
            options.global_stage = false;
        }
        const fit_result fit = light_curve_fit(fold, options);
        const double binned_dof = static_cast<double>(fit.points) - fit.free_parameters;
        if (!(binned_dof > 0.0) || !std::isfinite(fit.chi2_per_dof)) {
            return {{}, fit.values, epoch};
        }
        // the χ² over every point, where the fit took bins of them
        if (series.time.size() <= 2 * shape_bins) {
            return {{fit.chi2_per_dof * binned_dof, binned_dof}, fit.values, epoch};
        }
        return {{chi2_over_points(series, weight, fit.values, period, epoch),
                 static_cast<double>(series.time.size()) - fit.free_parameters},
                fit.values,
                epoch};
    } catch (const input_error&) {
        return {};
    }
}

// The fit's model of a fold: the values, the rest of the model when it is more than the
// windows' one, and the epoch the fold took.
struct shape_model {
    param_values values{};
    std::optional<model_setup> setup;
    std::vector<double> harmonic;
    double epoch = 0.0;
};

std::optional<shape_model> uniform_shape(const judged_fit& judged) {
    return judged.values
               ? std::optional(shape_model{*judged.values, std::nullopt, {}, judged.epoch})
               : std::nullopt;
}

// The whole model fitted to the fold at result.period (epoch at its deepest dip, which
// result.epoch is); none when the options ask for no more than the windows' model, or it
// cannot be fitted.
std::optional<shape_model> model_shape(const time_series& series, const period_result& result,
                                       fit_options options) {
    if (plain_model(options)) {
        return std::nullopt;
    }
    options.errors = error_method::covariance; // only the values count here
    options.detrend = -1; // the shape in phase is what moves with the period; the fold has no times
    try {
        const fit_result fit = light_curve_fit(
            fold_for_shape(series, point_weights(series), result.period, result.epoch), options);
        shape_model shape{fit.values, fit.model, {}, result.epoch};
        for (const param_result& h : fit.harmonic) {
            shape.harmonic.push_back(h.value);
        }
        return shape;
    } catch (const input_error&) {
        return std::nullopt;
    }
}

} // namespace

period_judgement period_model_judge(const time_series& series, double period) {
    return judge_fit(series, period).judgement;
}

namespace {

// Period, epoch and scale fitted to every point at its own time, the shape held as fitted to the
// fold at result.period with the epoch at its deepest dip; nothing when it could not be fitted.
// The uncertainties are the covariance scaled by the residual scatter and by red_noise_factor at
// the eclipse's time scales; the result stays as it is when the period would move further than
// the search allows.
void refine_from_shape(const time_series& series, period_result& result,
                       const std::optional<shape_model>& fitted) {
    if (!fitted) {
        return;
    }
    const std::size_t n = series.time.size();
    const std::vector<double> weight = point_weights(series);

    // The shape: the fit's model of the fold, its shift then folded into the epoch.
    param_values shape = fitted->values;
    double period = result.period;
    double epoch = fitted->epoch + shape[p_shift] * period;
    double scale = shape[p_scale];
    shape[p_shift] = 0.0;
    shape[p_scale] = 1.0;
    const uniform_curve uniform(shape);
    const auto at = [&shape, &fitted, &uniform](double phase) {
        return fitted->setup ? model_value(shape, *fitted->setup, fitted->harmonic, phase)
                             : uniform(phase);
    };
    const double half_width = eclipse_half_width(shape);
    if (!(half_width > 0.0) || !(scale > 0.0)) {
        return;
    }

    // Period, epoch and scale by Gauss-Newton over every point at its own time.
    constexpr double h = 1e-6; // orbits, for the model's slope
    std::vector<double> model(n);
    const auto chi2_at = [&](double p, double t0, double s) {
        double chi2 = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            model[i] = s * at(fold_phase(series.time[i], p, t0));
            const double r = series.flux[i] - model[i];
            chi2 += weight[i] * r * r;
        }
        return chi2;
    };
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    double chi2 = chi2_at(period, epoch, scale);
    for (int round = 0; round < 10; ++round) {
        normal.setZero();
        Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
        for (std::size_t i = 0; i < n; ++i) {
            const double phase = fold_phase(series.time[i], period, epoch);
            const double shape_value = at(phase);
            const double slope = (at(phase + h) - at(phase - h)) / (2 * h);
            const Eigen::Vector3d j{-scale * slope / period,
                                    -scale * slope * (series.time[i] - epoch) / (period * period),
                                    shape_value};
            normal += weight[i] * j * j.transpose();
            gradient += weight[i] * j * (series.flux[i] - scale * shape_value);
        }
        const Eigen::Vector3d step = normal.ldlt().solve(gradient);
        if (!step.allFinite()) {
            return;
        }
        // halve a step that does not lower χ²
        double factor = 1.0;
        double next = chi2_at(period + step[1], epoch + step[0], scale + step[2]);
        while (!(next <= chi2) && factor > 1e-3) {
            factor *= 0.5;
            next = chi2_at(period + factor * step[1], epoch + factor * step[0],
                           scale + factor * step[2]);
        }
        if (!(next <= chi2)) {
            break;
        }
        epoch += factor * step[0];
        period += factor * step[1];
        scale += factor * step[2];
        const bool settled = chi2 - next < 1e-6 * chi2;
        chi2 = next;
        if (settled) {
            break;
        }
    }
    const Eigen::Matrix3d covariance = normal.inverse();
    if (!covariance.allFinite() || !(covariance(0, 0) > 0.0) || !(covariance(1, 1) > 0.0)) {
        return;
    }

    // Scaled by the residual scatter and by how much of it is correlated in time, at the
    // eclipse's own time scales.
    chi2_at(period, epoch, scale);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return series.time[a] < series.time[b]; });
    std::vector<double> time(n);
    std::vector<double> residual(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        time[k] = series.time[i];
        residual[k] = (series.flux[i] - model[i]) * std::sqrt(weight[i]);
    }
    const double duration = 2.0 * half_width * period;
    const std::array<double, 3> scales = {duration / 8, duration / 4, duration / 2};
    const double beta = red_noise_factor(time, residual, scales);
    const double variance = chi2 / std::max(1.0, static_cast<double>(n) - 3.0) * beta * beta;

    // Where two eclipses are nearly one depth, the shape's fold may have put the other one at
    // phase 0 than the search's epoch names: in the windows' circular orbit it lies half an
    // orbit away.
    if (!fitted->setup) {
        const double half_orbits = std::round(2.0 * (epoch - result.epoch) / period);
        if (std::fmod(std::abs(half_orbits), 2.0) == 1.0) {
            epoch -= 0.5 * half_orbits * period;
        }
    }
    // A fit that moved the eclipse by a good part of its width over the series has found
    // something else than the search did: keep the search's answer.
    const auto [first, last] = std::minmax_element(series.time.begin(), series.time.end());
    const double drift = std::abs(period - result.period) * (*last - *first) / period +
                         std::abs(epoch - result.epoch) / period;
    if (!(drift < half_width)) {
        return;
    }
    // the cycle nearest the middle of the series
    const double middle = 0.5 * (*first + *last);
    const double cycles = std::round((middle - epoch) / period);
    result.period = period;
    result.epoch = epoch + cycles * period;
    result.period_error = std::sqrt(covariance(1, 1) * variance);
    result.epoch_error = std::sqrt(
        (covariance(0, 0) + 2 * cycles * covariance(0, 1) + cycles * cycles * covariance(1, 1)) *
        variance);
    if (result.twin_period > 0.0) {
        result.twin_period = 2.0 * period;
    }
}

// A fold at a period a little off the orbit puts the eclipses of early and late cycles at
// different phases, and the shape fitted to it widens to hold both. Held fixed, such a shape
// fits that period as well as its neighbours (early cycles pull one way, late ones the other:
// two seasons a year apart balance exactly), so the refinement over every point stays where it
// started. Fitted afresh at each period the shape does not widen, and the fit's χ² along the
// period leads to the orbit: parabolas through it, in steps that move the eclipse by a tenth
// of its half width over the series, each fit starting from the last period's, until a step
// gains less than the noise of the χ². The period reached, the fit there, and the period's
// uncertainty from the valley's curvature (zero where none was measured): the shape free, which
// the refinement holds fixed, and with two seasons the shape's width trades against the period.
struct lowest_fit {
    double period;
    judged_fit fit;
    double period_error = 0.0;
};

lowest_fit lowest_judged(const time_series& series, double span, double period, judged_fit at) {
    double error = 0.0;
    double narrow = 1.0; // a quarter after each step to a parabola's lowest point
    for (int round = 0; round < 8; ++round) {
        if (!at.values || !(at.judgement.dof > 0.0)) {
            break;
        }
        const double c0 = at.judgement.chi2;
        const double variance = c0 / at.judgement.dof;
        const double delta = narrow * 0.1 * eclipse_half_width(*at.values) * period * period / span;
        if (!(delta > 0.0) || !(variance > 0.0)) {
            break;
        }
        judged_fit below_fit = judge_fit(series, period - delta, false, &at);
        judged_fit above_fit = judge_fit(series, period + delta, false, &at);
        const period_judgement& below = below_fit.judgement;
        const period_judgement& above = above_fit.judgement;
        if (!(below.dof > 0.0 && above.dof > 0.0)) {
            break;
        }
        const double curvature = below.chi2 + above.chi2 - 2.0 * c0;
        double step = below.chi2 < above.chi2 ? -3.0 * delta : 3.0 * delta;
        if (curvature > 0.0) {
            step = std::clamp(0.5 * delta * (below.chi2 - above.chi2) / curvature, -3.0 * delta,
                              3.0 * delta);
        }
        // the curvature is measured where the parabola's sides rise beyond the χ²'s noise
        if (curvature > 2.0 * variance) {
            error = delta * std::sqrt(2.0 * variance / curvature);
        }
        // Close to the middle, the parabola's lowest point is taken, and a narrower parabola
        // about it (the valley is steep, and seldom a parabola over three of these steps).
        if (curvature > 0.0 && std::abs(step) < 0.5 * delta) {
            if (!(std::abs(step) > 0.1 * delta) || narrow < 0.1) {
                break;
            }
            judged_fit last = judge_fit(series, period + step, false, &at);
            if (!(last.judgement.dof > 0.0)) {
                break;
            }
            period += step;
            at = std::move(last);
            narrow *= 0.25;
            continue;
        }
        // a step past the lowest χ² (the valley is steeper on one side) falls back to the better
        // neighbour
        const auto gains = [&](const judged_fit& f) {
            return f.judgement.dof > 0.0 && (c0 - f.judgement.chi2) / variance > 1.0;
        };
        judged_fit next = judge_fit(series, period + step, false, &at);
        if (!gains(next)) {
            step = below.chi2 < above.chi2 ? -delta : delta;
            next = std::move(below.chi2 < above.chi2 ? below_fit : above_fit);
            if (!gains(next)) {
                break;
            }
        }
        period += step;
        at = std::move(next);
    }
    return {period, std::move(at), error};
}

} // namespace

period_result period_find_with_model(const time_series& series, period_search_options options,
                                     const refine_model& model) {
    // The search asks again about periods it has judged (the best peak, for the observers'
    // rule), and the refinement starts from the fit at the period chosen.
    std::vector<std::pair<double, judged_fit>> judged;
    const auto fit_at = [&](double period) -> const judged_fit& {
        const auto seen = std::find_if(judged.begin(), judged.end(),
                                       [&](const auto& j) { return j.first == period; });
        if (seen != judged.end()) {
            return seen->second;
        }
        return judged.emplace_back(period, judge_fit(series, period)).second;
    };
    options.judge = [&](double period) { return fit_at(period).judgement; };
    options.judge_closely = [&](double period) {
        return judge_fit(series, period, true).judgement;
    };
    period_result result = period_find(series, options);
    if (result.found && result.period > 0.0) {
        const auto [first, last] = std::minmax_element(series.time.begin(), series.time.end());
        auto [period, fit, profile_error] =
            lowest_judged(series, *last - *first, result.period, fit_at(result.period));
        if (period != result.period) {
            result.epoch = fit.epoch + (*fit.values)[p_shift] * period;
            result.period_error *= period / result.period;
            result.period = period;
            if (result.twin_period > 0.0) {
                result.twin_period = 2.0 * period;
            }
        }
        std::optional<shape_model> shape;
        if (model) {
            shape = model_shape(series, result, model(result.period));
        }
        refine_from_shape(series, result, shape ? shape : uniform_shape(fit));
        // the valley's width is the windows' model's: it speaks for the timing only where that
        // model is the one refined
        if (!shape) {
            result.period_error = std::max(result.period_error, profile_error);
        }
    }
    return result;
}

} // namespace dorvane::lab
