// SPDX-License-Identifier: GPL-3.0-or-later
// One light curve of 1,001 evenly spaced phases, about a quarter of them in eclipse, with
// uniform and with limb-darkened disks: the geometry's share of a model evaluation.
#include "lab/eclipse/occultation.h"
#include "lab/eclipse/orbit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace dorvane::lab;

constexpr double radius1 = 0.2;
constexpr double radius2 = 0.17;
constexpr double light1 = 0.6; // star1's share of the light

double eclipsed(const limb_darkening& ld, double d, bool star1_in_front) {
    if (!(d < radius1 + radius2)) {
        return 1.0;
    }
    const occultation o = occulted_light(d, star1_in_front ? radius2 : radius1,
                                         star1_in_front ? radius1 : radius2, ld);
    benchmark::DoNotOptimize(o);
    return 1.0 - (star1_in_front ? 1.0 - light1 : light1) * o.lost;
}

// The recovery case's orbit: e cos ω = 0.02, e sin ω = −0.05, Kepler's equation at each phase.
double eccentric_curve(const limb_darkening& ld, const std::vector<double>& phases) {
    const eccentric_orbit<double> orbit(0.02, -0.05, std::cos(88.0 * std::numbers::pi / 180.0));
    double sum = 0.0;
    for (const double phase : phases) {
        const orbit_position<double> at = orbit.at(phase);
        sum += eclipsed(ld, at.sky_distance, at.star1_in_front);
    }
    return sum;
}

// A circular orbit, positioned as the windows' model does: one sine and cosine a phase, so that
// the geometry's own cost weighs more.
double circular_curve(const limb_darkening& ld, const std::vector<double>& phases) {
    const double cos_i = std::cos(88.0 * std::numbers::pi / 180.0);
    double sum = 0.0;
    for (const double phase : phases) {
        const double w = 2.0 * std::numbers::pi * phase;
        const double y = std::cos(w) * cos_i;
        const double x = std::sin(w);
        sum += eclipsed(ld, std::sqrt(x * x + y * y), std::cos(w) < 0.0);
    }
    return sum;
}

std::vector<double> phases() {
    std::vector<double> out;
    for (int i = 0; i <= 1000; ++i) {
        out.push_back(i / 1000.0);
    }
    return out;
}

void eccentric(benchmark::State& state, limb_darkening ld) {
    const std::vector<double> at = phases();
    for (auto _ : state) {
        benchmark::DoNotOptimize(eccentric_curve(ld, at));
    }
}

void circular(benchmark::State& state, limb_darkening ld) {
    const std::vector<double> at = phases();
    for (auto _ : state) {
        benchmark::DoNotOptimize(circular_curve(ld, at));
    }
}

const limb_darkening uniform{};
const limb_darkening linear{limb_law::linear, 0.6, 0.0};
const limb_darkening quadratic{limb_law::quadratic, 0.4, 0.25};
const limb_darkening power2{limb_law::power2, 0.7, 0.6};

BENCHMARK_CAPTURE(eccentric, uniform, uniform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(eccentric, quadratic, quadratic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(circular, uniform, uniform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(circular, linear, linear)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(circular, quadratic, quadratic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(circular, power2, power2)->Unit(benchmark::kMicrosecond);

} // namespace
