// SPDX-License-Identifier: GPL-3.0-or-later
// Not a Google Benchmark: the calibration of the period search's uncertainties. Over 50
// realisations each of a satellite-like and a ground-like series (fixed seeds), prints the rms
// and the largest |found − true| / σ of period and epoch, and the satellite period's σ against
// the bound a fit of the true model reaches with white noise. Goal: rms between 0.8 and 1.25,
// the satellite σ within 2× of the bound; and the sparse ground case below. Exit status 1 when
// missed. Also a test of the normal
// build (the sanitizer build, where it takes many minutes, has no benchmarks).
#include "lab/period/model_refine.h"
#include "lab/period/period_search.h"
#include "tests/lab/model_series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace dorvane;

namespace {

struct z_scores {
    std::vector<double> period;
    std::vector<double> epoch;
    std::vector<double> period_error;
    int wrong = 0;
};

double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (const double x : v) {
        s += x * x;
    }
    return v.empty() ? 0.0 : std::sqrt(s / static_cast<double>(v.size()));
}

double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (const double x : v) {
        m = std::max(m, std::abs(x));
    }
    return m;
}

// The period's σ that a least-squares fit of the true model over every point reaches with white
// noise of `noise`: epoch, period and scale free.
double period_bound(const test::binary_stars& stars, double period, double epoch,
                    const std::vector<double>& times, double noise) {
    constexpr double h = 1e-6;
    double a[3][3] = {};
    for (const double t : times) {
        const double cycles = (t - epoch) / period;
        const double phase = cycles - std::floor(cycles);
        const double value = test::model_flux(stars, phase);
        const double slope =
            (test::model_flux(stars, phase + h) - test::model_flux(stars, phase - h)) / (2 * h);
        const double j[3] = {-slope / period, -slope * (t - epoch) / (period * period), value};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                a[r][c] += j[r] * j[c];
            }
        }
    }
    // (A^-1)_11 by cofactors
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    const double cof = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    return noise * std::sqrt(cof / det);
}

// --search-only leaves out the model refinement, for comparison.
bool search_only = false;

z_scores calibrate(const test::binary_stars& stars, double period, double noise, bool satellite,
                   double min_period, double max_period, double nightly = 0.0) {
    z_scores z;
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> offset(0.0, 1.0);
    for (std::uint32_t k = 0; k < 50; ++k) {
        const double start = 2459000.0;
        const double epoch = start + offset(random) * period;
        const std::vector<double> times =
            satellite ? test::satellite_times(start) : test::ground_times(start, 100 + k);
        lab::time_series series = test::model_series(stars, period, epoch, times, noise, 1000 + k);
        // a shift of the whole night: the sky's slow changes, red noise
        std::normal_distribution<double> night(0.0, nightly);
        double last_night = -1.0;
        double shift = 0.0;
        for (std::size_t i = 0; i < series.time.size(); ++i) {
            if (std::floor(series.time[i]) != last_night) {
                last_night = std::floor(series.time[i]);
                shift = nightly > 0.0 ? night(random) : 0.0;
            }
            series.flux[i] += shift;
        }
        lab::period_search_options options;
        options.min_period = min_period;
        options.max_period = max_period;
        const lab::period_result r = search_only ? lab::period_find(series, options)
                                                 : lab::period_find_with_model(series, options);
        if (!r.found || std::abs(r.period - period) > 1e-3 * period) {
            ++z.wrong;
            continue;
        }
        const double cycles = (r.epoch - epoch) / period;
        z.period.push_back((r.period - period) / r.period_error);
        z.epoch.push_back((cycles - std::round(cycles)) * period / r.epoch_error);
        z.period_error.push_back(r.period_error);
    }
    return z;
}

// Prints the figures; false when they miss the goal.
bool report(const char* name, const z_scores& z) {
    std::printf("%s: %zu right, %d wrong or not found\n", name, z.period.size(), z.wrong);
    std::printf("           period: rms of (found - true)/sigma %.3f, largest %.2f\n",
                rms(z.period), largest(z.period));
    std::printf("           epoch:  rms of (found - true)/sigma %.3f, largest %.2f\n", rms(z.epoch),
                largest(z.epoch));
    const auto within = [](double x) { return x >= 0.8 && x <= 1.25; };
    return z.wrong == 0 && within(rms(z.period)) && within(rms(z.epoch));
}

// Three years of sparse ground data of a 5.7-day binary (300 points in nightly clumps, eclipses
// of 5 % of the orbit), ten realisations, as `period` runs by default. Goal: the right period
// in at least 9, or the right one among at most three named; ambiguity said in at most 2.
bool sparse_ground() {
    constexpr double truth = 5.7;
    const test::binary_stars stars{0.09, 0.07, 0.75, 0.25, 89.5};
    int right = 0;
    int named = 0;
    int ambiguous = 0;
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const lab::time_series series = test::model_series(
            stars, truth, 2459000.3, test::sparse_ground_times(2459000.0, seed), 0.01, seed);
        const lab::period_result r =
            search_only ? lab::period_find(series, {}) : lab::period_find_with_model(series, {});
        const auto is_truth = [&](double p) { return std::abs(p - truth) < 1e-3 * truth; };
        bool among = is_truth(r.period) || is_truth(r.twin_period);
        for (const lab::period_candidate& c : r.ambiguous) {
            among = among || is_truth(c.period);
        }
        const bool said = r.twin_period > 0.0 || !r.ambiguous.empty();
        right += is_truth(r.period) ? 1 : 0;
        named += !is_truth(r.period) && among && 1 + r.ambiguous.size() <= 3 ? 1 : 0;
        ambiguous += said ? 1 : 0;
    }
    std::printf("sparse ground, 5.7 d: %d of 10 right, %d more right among the named, ambiguity "
                "said in %d\n",
                right, named, ambiguous);
    return right + named >= 9 && (right >= 9 || ambiguous <= 2);
}

} // namespace

int main(int argc, char** argv) {
    search_only = argc > 1 && std::string(argv[1]) == "--search-only";
    const z_scores satellite =
        calibrate(test::satellite_stars, test::satellite_period, 0.001, true, 0.5, 10.0);
    bool ok = report("satellite", satellite);
    std::vector<double> errors = satellite.period_error;
    std::sort(errors.begin(), errors.end());
    const double bound = period_bound(test::satellite_stars, test::satellite_period, 2459000.5,
                                      test::satellite_times(2459000.0), 0.001);
    if (!errors.empty()) {
        std::printf("           period sigma (median) %.3g, model-fit bound %.3g: ratio %.2f\n",
                    errors[errors.size() / 2], bound, errors[errors.size() / 2] / bound);
        ok = ok && errors[errors.size() / 2] < 2.0 * bound;
    }
    const test::binary_stars ground_stars{0.2, 0.3, 0.6, 0.4, 85.0};
    ok = report("ground", calibrate(ground_stars, 0.8123, 0.01, false, 0.5, 2.0)) && ok;
    ok = report("ground, nights shifted by 0.005 rms",
                calibrate(ground_stars, 0.8123, 0.01, false, 0.5, 2.0, 0.005)) &&
         ok;
    ok = sparse_ground() && ok;
    return ok ? 0 : 1;
}
