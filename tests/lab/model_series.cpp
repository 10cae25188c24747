// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/lab/model_series.h"

#include "model/eclipse_areas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace dorvane::test {

double model_flux(const binary_stars& stars, double phase) {
    constexpr double pi = std::numbers::pi;
    // star1 seen from star2 at angle phi: (cos phi, sin phi cos i, sin phi sin i), z towards us
    const double phi = 2.0 * pi * (phase + 0.75);
    const double incl = stars.inclination * pi / 180.0;
    const double x = std::cos(phi);
    const double y = std::sin(phi) * std::cos(incl);
    const double z = std::sin(phi) * std::sin(incl);
    const double d = std::sqrt(x * x + y * y);
    const bool star1_larger = stars.radius1 > stars.radius2;
    const double r_large = star1_larger ? stars.radius1 : stars.radius2;
    const double r_small = star1_larger ? stars.radius2 : stars.radius1;
    const double lum_large = star1_larger ? stars.lum1 : stars.lum2;
    const double lum_small = star1_larger ? stars.lum2 : stars.lum1;
    // star1 in front when z > 0
    const bool large_in_front = star1_larger ? z > 0.0 : z < 0.0;
    chord_angles angles{};
    const disk_areas areas = eclipse_areas(r_large, r_small, d, large_in_front, pi, angles);
    return (lum_large * areas.area_large / (r_large * r_large) +
            lum_small * areas.area_small / (r_small * r_small)) /
           (4.0 * pi);
}

lab::time_series model_series(const binary_stars& stars, double period, double epoch,
                              const std::vector<double>& times, double noise, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    lab::time_series series;
    series.source = "model";
    for (const double t : times) {
        const double cycles = (t - epoch) / period;
        series.time.push_back(t);
        series.flux.push_back(model_flux(stars, cycles - std::floor(cycles)) + gauss(random));
        series.error.push_back(noise);
    }
    return series;
}

std::vector<double> even_times() {
    std::vector<double> t;
    for (int i = 0; i < 1500; ++i) {
        t.push_back(10.0 + i * 0.01);
    }
    return t;
}

std::vector<double> satellite_times(double start) {
    constexpr double cadence = 2.0 / 1440.0;
    constexpr double gap_start = 13.7;
    constexpr double gap_length = 0.75;
    std::vector<double> times;
    for (int k = 0; times.size() < 18900; ++k) {
        const double t = k * cadence;
        if (t < gap_start || t >= gap_start + gap_length) {
            times.push_back(start + t);
        }
    }
    return times;
}

std::vector<double> ground_times(double start, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int> nights;
    for (int season = 0; season < 3; ++season) {
        for (int night = 0; night < 120; ++night) {
            nights.push_back(season * 365 + night);
        }
    }
    std::shuffle(nights.begin(), nights.end(), random);
    nights.resize(100);
    std::uniform_real_distribution<double> evening(0.0, 0.25);
    std::vector<double> times;
    for (const int night : nights) {
        const double first = start + night + evening(random);
        for (int k = 0; k < 8; ++k) {
            times.push_back(first + k * 12.0 / 1440.0);
        }
    }
    return times;
}

std::vector<double> sparse_ground_times(double start, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int> nights;
    for (int season = 0; season < 3; ++season) {
        for (int night = 0; night < 240; ++night) {
            nights.push_back(season * 365 + night);
        }
    }
    std::shuffle(nights.begin(), nights.end(), random);
    std::uniform_real_distribution<double> evening(0.0, 0.3);
    std::uniform_int_distribution<int> clump(2, 5);
    std::vector<double> times;
    for (std::size_t k = 0; times.size() < 300; ++k) {
        const double first = start + nights[k] + evening(random);
        const int count = clump(random);
        for (int j = 0; j < count && times.size() < 300; ++j) {
            times.push_back(first + j * 20.0 / 1440.0);
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> fast_cadence_times(double start) {
    constexpr double cadence = 20.0 / 86400.0;
    std::vector<double> times;
    for (long k = 0; k * cadence < 110.0; ++k) {
        const double t = k * cadence;
        if (std::fmod(t, 13.7) < 12.7) {
            times.push_back(start + t);
        }
    }
    return times;
}

// One run of `per_night` points `spacing` days apart on `nights` nights drawn from seasons of
// 240 nights a year.
static std::vector<double> seasons_times(double start, int years, int nights, int per_night,
                                         double spacing, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<int> pool;
    for (int y = 0; y < years; ++y) {
        for (int night = 0; night < 240; ++night) {
            pool.push_back(y * 365 + night);
        }
    }
    std::shuffle(pool.begin(), pool.end(), random);
    pool.resize(std::min<std::size_t>(pool.size(), static_cast<std::size_t>(nights)));
    std::sort(pool.begin(), pool.end());
    std::uniform_real_distribution<double> evening(0.0, 0.2);
    std::vector<double> times;
    for (const int night : pool) {
        const double first = start + night + evening(random);
        for (int k = 0; k < per_night; ++k) {
            times.push_back(first + k * spacing);
        }
    }
    return times;
}

std::vector<double> ground_years_times(double start, std::uint32_t seed) {
    return seasons_times(start, 5, 500, 10, 15.0 / 1440.0, seed);
}

std::vector<double> survey_years_times(double start, std::uint32_t seed) {
    // 3.5 years: the fourth season is half as long
    std::vector<double> times = seasons_times(start, 4, 960, 9, 30.0 / 1440.0, seed);
    std::erase_if(times, [&](double t) { return t - start > 3.5 * 365.0; });
    times.resize(std::min<std::size_t>(times.size(), 8000));
    return times;
}

lab::time_series satellite_series() {
    return model_series(satellite_stars, satellite_period, 1326.1234, satellite_times(1325.0),
                        0.001);
}

model_recovery model_recovery_case(int harmonics) {
    using namespace lab;
    model_recovery out;
    model_setup setup;
    setup.law = limb_law::quadratic;
    setup.exposure = 0.5 / 72.0; // 30 minutes of 3 days
    setup.supersample = 5;
    setup.harmonics = 1;
    out.truth = param_defaults(limb_law::quadratic);
    const param_values geometry = {0.08, 0.05, 0.75, 89.3, 0.002, 1.0};
    std::copy(geometry.begin(), geometry.begin() + windows_param_count, out.truth.begin());
    out.truth[p_e_cos_w] = 0.02;
    out.truth[p_e_sin_w] = -0.05;
    out.truth[p_l3] = 0.03;
    out.harmonic = {0.0, 0.002};
    constexpr double noise = 0.001;

    std::mt19937_64 random(15);
    std::normal_distribution<double> gauss(0.0, noise);
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i) {
        const double phase = (i + 0.5) / count;
        out.data.phase.push_back(phase);
        out.data.intensity.push_back(model_value(out.truth, setup, out.harmonic, phase) +
                                     gauss(random));
        out.data.sigma.push_back(noise);
    }

    setup.harmonics = harmonics;
    out.options.model = setup;
    for (const int i : {p_e_cos_w, p_e_sin_w, p_l3}) {
        out.options.freed[i] = true;
    }
    param_values start = param_defaults(limb_law::quadratic);
    const param_values poor = {0.12, 0.08, 0.5, 85.0, 0.0, 1.0};
    std::copy(poor.begin(), poor.begin() + windows_param_count, start.begin());
    out.options.start = start;
    return out;
}

} // namespace dorvane::test
