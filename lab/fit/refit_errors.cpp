// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/refit_errors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace dorvane::lab {

namespace {

// Refits of synthetic data, the best model plus the noise of draw k (filled in by `noise` from
// the model and k), each from the best fit without the global stage; every fitted value's
// uncertainty becomes the refits' standard deviation.
void refit_errors(
    const observations& data, const fit_options& options, fit_result& fit, int draws,
    const std::function<void(int, const std::vector<double>&, std::vector<double>&)>& noise) {
    std::vector<double> harmonic;
    for (const param_result& h : fit.harmonic) {
        harmonic.push_back(h.value);
    }
    const bool trended = options.detrend >= 0;
    std::vector<double> model(data.size());
    const model_curve curve(fit.values, options.model, harmonic);
    for (std::size_t i = 0; i < data.size(); ++i) {
        model[i] = curve.value(data.phase[i]) * (trended ? trend_at(fit.trend, data.time[i]) : 1.0);
    }
    fit_options refit = options;
    refit.errors = error_method::covariance;
    refit.global_stage = false;
    refit.profile = false;
    refit.start = fit.values;
    refit.trend_stretches = fit.trend.stretches;
    std::vector<std::optional<fit_result>> results(static_cast<std::size_t>(draws));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int k = next++; k < draws; k = next++) {
            observations synthetic; // the refit needs the times only for a trend
            synthetic.phase = data.phase;
            if (trended) {
                synthetic.time = data.time;
            }
            synthetic.sigma = data.sigma;
            synthetic.intensity.resize(data.size());
            noise(k, model, synthetic.intensity);
            try {
                results[static_cast<std::size_t>(k)] = light_curve_fit(synthetic, refit);
            } catch (const std::exception&) {
                // a draw that cannot be fitted counts for nothing
            }
        }
    };
    unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, static_cast<unsigned>(draws));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    const auto spread = [&](auto value_of) {
        double sum = 0.0;
        double sum2 = 0.0;
        double count = 0.0;
        for (const auto& r : results) {
            if (r) {
                const double v = value_of(*r);
                sum += v;
                sum2 += v * v;
                count += 1.0;
            }
        }
        const double mean = sum / count;
        return count > 1.0 ? std::sqrt(std::max(0.0, (sum2 - count * mean * mean) / (count - 1.0)))
                           : 0.0;
    };
    for (int i = 0; i < param_count; ++i) {
        if (fit.params[i].status == param_status::fitted) {
            fit.params[i].sigma = spread([i](const fit_result& r) { return r.values[i]; });
        }
    }
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        if (fit.harmonic[j].status == param_status::fitted) {
            fit.harmonic[j].sigma = spread([j](const fit_result& r) {
                return j < r.harmonic.size() ? r.harmonic[j].value : 0.0;
            });
        }
    }
    for (std::size_t j = 0; j < fit.trend.coefficients.size(); ++j) {
        if (fit.trend.coefficients[j].status == param_status::fitted) {
            fit.trend.coefficients[j].sigma = spread([j](const fit_result& r) {
                return j < r.trend.coefficients.size() ? r.trend.coefficients[j].value : 0.0;
            });
        }
    }
    for (int d = 0; d < derived_count; ++d) {
        fit.derived[d].sigma = spread([d](const fit_result& r) { return r.derived[d].value; });
    }
}

} // namespace

void monte_carlo_errors(const observations& data, const fit_options& options, fit_result& fit) {
    refit_errors(data, options, fit, std::max(2, options.monte_carlo_draws),
                 [&](int k, const std::vector<double>& model, std::vector<double>& intensity) {
                     std::mt19937_64 random(0x5eedULL + static_cast<unsigned long long>(k));
                     std::normal_distribution<double> gauss(0.0, 1.0);
                     for (std::size_t i = 0; i < model.size(); ++i) {
                         const double sigma = data.weighted() ? data.sigma[i] : fit.rms;
                         intensity[i] = model[i] + sigma * gauss(random);
                     }
                 });
    fit.errors = error_method::monte_carlo;
}

// The best model plus its residuals shifted cyclically by a fraction (k + 1) / (shifts + 1) of
// the points, in time order: noise correlated in time stays correlated, and a slow wander lands
// on other parts of the orbit, which white-noise errors never show. Points without times (time
// bins) are taken in their own order, which is the order of time.
void residual_permutation_errors(const observations& data, const fit_options& options,
                                 fit_result& fit) {
    const std::size_t n = data.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (data.time.size() == n) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return data.time[a] < data.time[b]; });
    }
    // Every shift is distinct only when there are more points than shifts.
    const int shifts = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(std::max(2, options.monte_carlo_draws)), n > 1 ? n - 1 : 1));
    // A shift keeps the residuals' mean, and on an even cadence it only turns them in phase, so
    // whatever a least-squares fit left orthogonal to them stays so: the scale and the harmonic
    // terms barely move across the refits. The spread alone would understate those; each σ is
    // the larger of the spread and what the noise alone gives (the fit's own σ).
    const fit_result white = fit;
    refit_errors(data, options, fit, shifts,
                 [&](int k, const std::vector<double>& model, std::vector<double>& intensity) {
                     const std::size_t shift =
                         static_cast<std::size_t>(k + 1) * n / static_cast<std::size_t>(shifts + 1);
                     for (std::size_t j = 0; j < n; ++j) {
                         const std::size_t to = order[j];
                         const std::size_t from = order[(j + shift) % n];
                         intensity[to] = model[to] + (data.intensity[from] - model[from]);
                     }
                 });
    const auto at_least = [](auto& r, const auto& before) {
        if (std::isfinite(before.sigma) && !(r.sigma >= before.sigma)) {
            r.sigma = before.sigma;
        }
    };
    for (int i = 0; i < param_count; ++i) {
        at_least(fit.params[i], white.params[i]);
    }
    for (std::size_t j = 0; j < fit.harmonic.size(); ++j) {
        at_least(fit.harmonic[j], white.harmonic[j]);
    }
    for (std::size_t j = 0; j < fit.trend.coefficients.size(); ++j) {
        at_least(fit.trend.coefficients[j], white.trend.coefficients[j]);
    }
    for (int d = 0; d < derived_count; ++d) {
        at_least(fit.derived[d], white.derived[d]);
    }
    fit.errors = error_method::residual_permutation;
}

} // namespace dorvane::lab
