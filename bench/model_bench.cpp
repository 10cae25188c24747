// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/light_curve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using dorvane::curve_params;

constexpr double pi_value = 3.14159265;

// Times one way of computing a whole curve, table written and max_flux returned.
template <typename Compute>
void run_curve(benchmark::State& state, const curve_params& p, Compute compute) {
    dorvane::light_curve_table lc{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        const double max_flux = compute(p, lc);
        benchmark::DoNotOptimize(max_flux);
        benchmark::DoNotOptimize(lc.data());
        benchmark::ClobberMemory();
    }
}

void run_model(benchmark::State& state, const curve_params& p) {
    run_curve(state, p, [](const curve_params& q, dorvane::light_curve_table& lc) {
        return dorvane::light_curve_compute(q, pi_value, lc);
    });
}

void BM_Model_Default100(benchmark::State& state) {
    run_model(state, {0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 100.0});
}
BENCHMARK(BM_Model_Default100);

void BM_Model_Default360(benchmark::State& state) {
    run_model(state, {0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 360.0});
}
BENCHMARK(BM_Model_Default360);

void BM_Model_EqualEdgeOn360(benchmark::State& state) {
    run_model(state, {0.5, 0.5, 0.5, 0.5, 0.7, 0.3, 90.0, 360.0});
}
BENCHMARK(BM_Model_EqualEdgeOn360);

// The same light curve the plain way: circle-overlap area straight from the projected
// distance, no carried angles, no fixed order of operations.
double yardstick_curve(const curve_params& p, dorvane::light_curve_table& out) {
    const double r1 = p.radius1;
    const double r2 = p.radius2;
    const double a1 = std::numbers::pi * r1 * r1;
    const double a2 = std::numbers::pi * r2 * r2;
    const double ci = std::cos(p.inclination * std::numbers::pi / 180.0);
    const int n = static_cast<int>(p.points);
    double max_flux = 0.0;
    for (int i = 0; i < n; ++i) {
        const double phi = 2.0 * std::numbers::pi * i / p.points;
        const double s = std::sin(phi);
        const double x = std::cos(phi);
        const double y = ci * s;
        const double d = std::sqrt(x * x + y * y);
        double overlap = 0.0;
        if (d < r1 + r2) {
            if (d <= std::abs(r1 - r2)) {
                overlap = std::min(a1, a2);
            } else {
                overlap =
                    r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2.0 * d * r1)) +
                    r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2.0 * d * r2)) -
                    0.5 * std::sqrt((-d + r1 + r2) * (d + r1 - r2) * (d - r1 + r2) * (d + r1 + r2));
            }
        }
        // star1 is nearer for 0 < phi < 180 and then hides star2
        const double vis1 = s > 0.0 ? a1 : a1 - overlap;
        const double vis2 = s > 0.0 ? a2 - overlap : a2;
        const double flux =
            (p.lum1 * vis1 / (r1 * r1) + p.lum2 * vis2 / (r2 * r2)) / (4.0 * std::numbers::pi);
        out[i + 1] = flux;
        max_flux = std::max(max_flux, flux);
    }
    return max_flux;
}

void run_yardstick(benchmark::State& state, const curve_params& p) {
    run_curve(state, p, yardstick_curve);
}

void BM_Yardstick_Default360(benchmark::State& state) {
    run_yardstick(state, {0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 360.0});
}
BENCHMARK(BM_Yardstick_Default360);

void BM_Yardstick_EqualEdgeOn360(benchmark::State& state) {
    run_yardstick(state, {0.5, 0.5, 0.5, 0.5, 0.7, 0.3, 90.0, 360.0});
}
BENCHMARK(BM_Yardstick_EqualEdgeOn360);

} // namespace
