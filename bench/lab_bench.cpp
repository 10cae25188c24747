// SPDX-License-Identifier: GPL-3.0-or-later
// The period search on the satellite-like series (18,900 points over 27 days) from 0.5 to 10
// days: the whole search as `dorvane-lab period` runs it, and the score alone on a fixed grid of
// 20,000 trial periods. Goal for both: under 0.4 s on two cores. Wall time, every core.
#include "lab/period/period_search.h"
#include "tests/lab/model_series.h"

#include <benchmark/benchmark.h>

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

} // namespace
