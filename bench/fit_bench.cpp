// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/fit_batch_files.h"
#include "lab/fit/batch.h"
#include "lab/fit/light_curve_fit.h"
#include "tests/lab/synthetic.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace dorvane::lab;
using dorvane::lab::testing::noise;
using dorvane::lab::testing::poor_start;
using dorvane::lab::testing::truth;

observations recovery_data() {
    std::mt19937_64 random(1);
    return dorvane::lab::testing::synthetic(truth, noise, random);
}

// The local solve alone, from the poor start.
void BM_Fit_LocalSolve(benchmark::State& state) {
    const observations data = recovery_data();
    fit_options options;
    options.start = poor_start;
    options.global_stage = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(data, options));
    }
}
BENCHMARK(BM_Fit_LocalSolve)->Unit(benchmark::kMillisecond);

// The global stage alone: the grid that finds the local solves' starts.
void BM_Fit_GlobalStage(benchmark::State& state) {
    const observations data = recovery_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(global_starts(data, fit_options{}, 3));
    }
}
BENCHMARK(BM_Fit_GlobalStage)->Unit(benchmark::kMillisecond);

// What `fit FILE` does after reading: the global stage, the local solves, the uncertainties.
void BM_Fit_Whole(benchmark::State& state) {
    const observations data = recovery_data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(data, fit_options{}));
    }
}
BENCHMARK(BM_Fit_Whole)->Unit(benchmark::kMillisecond);

// The same for a partial eclipse, whose uncertainties come from walks along the χ² surface
// (argument 1) or from the covariance alone (argument 0), which states them far too small.
void BM_Fit_WholePartial(benchmark::State& state) {
    std::mt19937_64 random(1);
    const param_values partial = {0.15, 0.1, 0.7, 84.0, 0.0, 1.0};
    const observations data = dorvane::lab::testing::synthetic(partial, noise, random);
    fit_options options;
    options.profile = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(data, options));
    }
}
BENCHMARK(BM_Fit_WholePartial)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 1,000 files of 1,001 points fitted in batch on every core, reading included.
void BM_Fit_Batch1000(benchmark::State& state) {
    // a folder of this process's own: another run at the same time would remove it
    const auto folder =
        std::filesystem::temp_directory_path() / ("dorvane_fit_bench_" + std::to_string(getpid()));
    const std::vector<std::string> files = bench::fit_batch_files_write(folder, 1000);
    // the CPU column holds this thread's time only; the counter holds every thread's
    const auto process_cpu = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const double cpu_before = process_cpu();
    for (auto _ : state) {
        benchmark::DoNotOptimize(batch_fit(files, fit_options{}));
    }
    state.counters["cpu_s"] = process_cpu() - cpu_before;
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_Fit_Batch1000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
