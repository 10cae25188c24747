// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery case with red noise: how often each kind of uncertainty covers the truth.
//
// Quadratic limb darkening, 30-minute exposures over 3-hour eclipses of a 3-day orbit,
// e cos ω = 0.02, e sin ω = −0.05, 3 % third light, a 2 mmag sine in phase, 1 mmag of white
// noise, and a random walk of 1 mmag per day on top that the points' errors do not include.
// Each realisation is fitted twice, with the covariance and with the residuals permuted in time
// order; the table gives, per parameter and over all, the share of fits whose value lies within
// 1σ of the truth. White noise alone would give 68 %.
//
// Usage: red_noise [REALISATIONS=20] [THREADS=1] [POINTS=3000]
#include "lab/fit/eclipse_model.h"
#include "lab/fit/light_curve_fit.h"
#include "tests/lab/model_series.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace dorvane::lab;

constexpr double period = 3.0172; // days; not a whole number of cadences, so phases spread
constexpr double cadence = 0.5 / 24.0;
constexpr double white_mag = 0.001;
constexpr double walk_mag_per_day = 0.001;

struct truth_model {
    model_setup setup;
    param_values values{};
    std::vector<double> harmonic;
};

// The recovery case's model, with the exposure of this period's cadence.
truth_model truth_make(const dorvane::test::model_recovery& recovery) {
    truth_model t;
    t.setup = recovery.options.model;
    t.setup.exposure = cadence / period;
    t.values = recovery.truth;
    t.harmonic = recovery.harmonic;
    return t;
}

observations realisation(const truth_model& t, int points, unsigned seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    observations data;
    double walk = 0.0; // mag
    for (int i = 0; i < points; ++i) {
        const double time = 2458000.0 + i * cadence;
        walk += walk_mag_per_day * std::sqrt(cadence) * gauss(random);
        const double cycles = (time - 2458000.0) / period;
        const double phase = cycles - std::floor(cycles);
        data.time.push_back(time);
        data.phase.push_back(phase);
        data.intensity.push_back(model_value(t.values, t.setup, t.harmonic, phase) *
                                 std::pow(10.0, -0.4 * (walk + white_mag * gauss(random))));
        data.sigma.push_back(0.4 * std::log(10.0) * white_mag);
    }
    return data;
}

// Per fitted quantity (the free parameters, then the harmonic coefficients): covered or not.
struct tally {
    std::vector<int> inside;
    std::vector<int> counted;
};

void count(const fit_result& fit, const truth_model& t, tally& out) {
    out.inside.resize(param_count + t.harmonic.size());
    out.counted.resize(out.inside.size());
    for (int i = 0; i < param_count; ++i) {
        if (fit.params[i].status == param_status::fitted) {
            out.counted[i] += 1;
            out.inside[i] += std::abs(fit.params[i].value - t.values[i]) <= fit.params[i].sigma;
        }
    }
    for (std::size_t j = 0; j < t.harmonic.size() && j < fit.harmonic.size(); ++j) {
        if (fit.harmonic[j].status == param_status::fitted) {
            out.counted[param_count + j] += 1;
            out.inside[param_count + j] +=
                std::abs(fit.harmonic[j].value - t.harmonic[j]) <= fit.harmonic[j].sigma;
        }
    }
}

std::string name_of(std::size_t k) {
    if (k < param_count) {
        return std::string(param_names[k]);
    }
    const std::size_t j = k - param_count;
    return (j % 2 == 0 ? "a" : "b") + std::to_string(j / 2 + 1);
}

} // namespace

int main(int argc, char** argv) {
    const int realisations = argc > 1 ? std::atoi(argv[1]) : 20;
    const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int points = argc > 3 ? std::atoi(argv[3]) : 3000;
    const dorvane::test::model_recovery recovery = dorvane::test::model_recovery_case();
    const truth_model t = truth_make(recovery);

    // from the recovery case's poor start, its parameters freed
    fit_options options = recovery.options;
    options.model = t.setup;
    options.threads = 1; // the realisations share the threads instead

    tally covariance;
    tally permutation;
    std::mutex lock;
    std::atomic<int> next{0};
    int failed = 0;
    const auto work = [&] {
        for (int k = next++; k < realisations; k = next++) {
            const observations data = realisation(t, points, 1000u + static_cast<unsigned>(k));
            fit_options o = options;
            std::optional<fit_result> by_covariance;
            std::optional<fit_result> by_permutation;
            try {
                by_covariance = light_curve_fit(data, o);
                // the same minimum, found again from itself: only the uncertainties differ
                o.start = by_covariance->values;
                o.global_stage = false;
                o.errors = error_method::residual_permutation;
                by_permutation = light_curve_fit(data, o);
            } catch (const std::exception& e) {
                const std::lock_guard guard(lock);
                std::fprintf(stderr, "realisation %d: %s\n", k, e.what());
                ++failed;
                continue;
            }
            const std::lock_guard guard(lock);
            tally one_c;
            tally one_p;
            count(*by_covariance, t, one_c);
            count(*by_permutation, t, one_p);
            count(*by_covariance, t, covariance);
            count(*by_permutation, t, permutation);
            // each value's distance from the truth in both σ, as they come in
            std::fprintf(stderr, "realisation %d: chi2/dof %.2f;", k, by_covariance->chi2_per_dof);
            for (int i = 0; i < param_count; ++i) {
                const param_result& c = by_covariance->params[i];
                const param_result& p = by_permutation->params[i];
                if (c.status == param_status::fitted && p.status == param_status::fitted) {
                    std::fprintf(stderr, " %s %.2f/%.2f", std::string(param_names[i]).c_str(),
                                 (c.value - t.values[i]) / c.sigma,
                                 (p.value - t.values[i]) / p.sigma);
                }
            }
            std::fprintf(stderr, "; within 1 sigma %d/%d and %d/%d\n",
                         std::accumulate(one_c.inside.begin(), one_c.inside.end(), 0),
                         std::accumulate(one_c.counted.begin(), one_c.counted.end(), 0),
                         std::accumulate(one_p.inside.begin(), one_p.inside.end(), 0),
                         std::accumulate(one_p.counted.begin(), one_p.counted.end(), 0));
        }
    };
    {
        std::vector<std::jthread> pool;
        for (int k = 1; k < threads; ++k) {
            pool.emplace_back(work);
        }
        work();
    }

    std::printf("%d realisations of %d points (%d failed); share within 1 sigma of the truth\n",
                realisations, points, failed);
    std::printf("%-12s %12s %12s\n", "parameter", "covariance", "permutation");
    int all_c = 0, all_p = 0, in_c = 0, in_p = 0;
    for (std::size_t k = 0; k < covariance.inside.size(); ++k) {
        if (covariance.counted[k] == 0 && permutation.counted[k] == 0) {
            continue;
        }
        const auto share = [](int inside, int counted) {
            return counted > 0 ? 100.0 * inside / counted : 0.0;
        };
        std::printf("%-12s %11.0f%% %11.0f%%\n", name_of(k).c_str(),
                    share(covariance.inside[k], covariance.counted[k]),
                    share(permutation.inside[k], permutation.counted[k]));
        all_c += covariance.counted[k];
        in_c += covariance.inside[k];
        all_p += permutation.counted[k];
        in_p += permutation.inside[k];
    }
    std::printf("%-12s %11.0f%% %11.0f%%   (of %d and %d values)\n", "all",
                all_c ? 100.0 * in_c / all_c : 0.0, all_p ? 100.0 * in_p / all_p : 0.0, all_c,
                all_p);
    return failed > 0 ? 1 : 0;
}
