// SPDX-License-Identifier: GPL-3.0-or-later
// The whole model (limb darkening, eccentric orbit, third light, exposure, harmonics): one
// curve's evaluation, a whole fit of the recovery case and its residual-permutation errors.
// CPU time throughout; the errors' refits run on every core, so that one counts the process's.
#include "lab/fit/eclipse_model.h"
#include "lab/fit/light_curve_fit.h"
#include "tests/lab/model_series.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace dorvane::lab;
using dorvane::test::model_recovery_case;

// The recovery case's curve, instantaneous, at 1,001 evenly spaced phases: the orbit, the
// occultation, third light and the harmonic, as a fit evaluates them at each point.
void BM_ModelCurve(benchmark::State& state, limb_law law) {
    const auto recovery = model_recovery_case();
    param_values p = recovery.truth;
    if (law == limb_law::uniform) {
        const param_values defaults = param_defaults(law);
        std::copy(defaults.begin() + p_ld1_a, defaults.begin() + p_e_cos_w, p.begin() + p_ld1_a);
    }
    model_setup setup;
    setup.law = law;
    setup.harmonics = 1;
    for (auto _ : state) {
        const model_curve curve(p, setup, recovery.harmonic);
        double sum = 0.0;
        for (int i = 0; i <= 1000; ++i) {
            sum += curve.value(i / 1000.0);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK_CAPTURE(BM_ModelCurve, uniform, limb_law::uniform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ModelCurve, quadratic, limb_law::quadratic)->Unit(benchmark::kMicrosecond);

// What `fit` does for 3,000 points with quadratic limb darkening, 5-fold exposure and two
// harmonics, from the recovery case's poor start: the global stage, the local solves and the
// covariance.
void BM_ModelFit_Whole(benchmark::State& state) {
    const auto recovery = model_recovery_case(2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(recovery.data, recovery.options));
    }
}
BENCHMARK(BM_ModelFit_Whole)->Unit(benchmark::kMillisecond);

// The local solve alone from the poor start, without the global stage.
void BM_ModelFit_LocalSolve(benchmark::State& state) {
    auto recovery = model_recovery_case(2);
    recovery.options.global_stage = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(recovery.data, recovery.options));
    }
}
BENCHMARK(BM_ModelFit_LocalSolve)->Unit(benchmark::kMillisecond);

// The same fit with --errors residual-permutation and 50 shifts (the default number of
// refits): the process's CPU time on all cores.
void BM_ModelFit_ResidualPermutation(benchmark::State& state) {
    auto recovery = model_recovery_case(2);
    recovery.options.errors = error_method::residual_permutation;
    recovery.options.monte_carlo_draws = 50;
    for (auto _ : state) {
        benchmark::DoNotOptimize(light_curve_fit(recovery.data, recovery.options));
    }
}
BENCHMARK(BM_ModelFit_ResidualPermutation)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime();

} // namespace
