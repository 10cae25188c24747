// SPDX-License-Identifier: GPL-3.0-or-later
// The period search on the satellite-like series (18,900 points over 27 days) from 0.5 to 10
// days: the whole search as `dorvane-lab period` runs it, and the score alone on a fixed grid of
// 20,000 trial periods. Goal for both: under 0.4 s on two cores. Wall time, every core.
#include "lab/period/period_search.h"
#include "tests/lab/model_series.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

using namespace dorvane;

namespace {

const lab::time_series& series() {
    static const lab::time_series s = test::satellite_series();
    return s;
}

lab::period_search_options options() {
    lab::period_search_options o;
    o.min_period = 0.5;
    o.max_period = 10.0;
    return o;
}

void whole_search(benchmark::State& state) {
    for (auto _ : state) {
        const lab::period_result r = lab::period_find(series(), options());
        benchmark::DoNotOptimize(r.period);
    }
}
BENCHMARK(whole_search)->Unit(benchmark::kMillisecond)->UseRealTime();

void score_20000_periods(benchmark::State& state) {
    std::vector<double> frequencies(20000);
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        frequencies[k] = 0.1 + (2.0 - 0.1) * static_cast<double>(k) / (frequencies.size() - 1);
    }
    for (auto _ : state) {
        const std::vector<double> scores =
            lab::box_scores(series(), frequencies, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(scores.data());
    }
}
// threads: 0 every core, 1 one core for comparison
BENCHMARK(score_20000_periods)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The default search (no --min, no --max) of three long series, each with an eclipsing binary
// of the kind such series show. Goal: at most 5 s of CPU time each (process CPU, every thread),
// with the right period.
struct long_case {
    const char* name;
    test::binary_stars stars;
    double period;
    std::vector<double> (*times)(double);
    double noise;
};

const std::array<long_case, 3> long_cases = {{
    // 110 days at a 20-second cadence
    {"fast_cadence_110d",
     {0.12, 0.1, 0.8, 0.2, 88.0},
     3.4567,
     [](double t0) { return test::fast_cadence_times(t0); },
     0.002},
    // five years from the ground, an Algol-type binary with a deep primary eclipse
    {"ground_5y",
     {0.2, 0.3, 0.72, 0.28, 86.0},
     2.8673,
     [](double t0) { return test::ground_years_times(t0); },
     0.01},
    // 3.5 years of a survey: an F star with an M dwarf, 2 % eclipses of 1 % of the orbit
    {"survey_3.5y",
     {0.03, 0.0045, 0.995, 0.005, 90.0},
     14.277,
     [](double t0) { return test::survey_years_times(t0); },
     0.002},
}};

void long_series(benchmark::State& state) {
    const long_case& c = long_cases[static_cast<std::size_t>(state.range(0))];
    const lab::time_series s =
        test::model_series(c.stars, c.period, 2459000.4, c.times(2459000.0), c.noise);
    state.SetLabel(c.name);
    for (auto _ : state) {
        const lab::period_result r = lab::period_find(s, {});
        state.counters["period"] = r.period;
        state.counters["right"] = std::abs(r.period - c.period) < 1e-3 * c.period ? 1 : 0;
    }
}
BENCHMARK(long_series)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
