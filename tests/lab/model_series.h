// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"
#include "lab/series/time_series.h"

#include <cstdint>
#include <vector>

namespace dorvane::test {

// Two uniform disks on a circular orbit, as the windows' model has them.
struct binary_stars {
    double radius1;
    double radius2;
    double lum1;
    double lum2;
    double inclination; // degrees
};

// The model's flux at an orbital phase in orbits, phase 0 being the model's 270°: star1 behind
// star2. Computed with the model's own eclipse_areas.
double model_flux(const binary_stars& stars, double phase);

// Fluxes at the given times for a period and an epoch of phase 0, with Gaussian noise of the
// given standard deviation (a fixed seed: the same series every run) and that error column.
lab::time_series model_series(const binary_stars& stars, double period, double epoch,
                              const std::vector<double>& times, double noise,
                              std::uint32_t seed = 1);

// 1,500 times 0.01 apart from 10: fifteen days of a small, quick series for the commands' tests.
std::vector<double> even_times();

// 18,900 times at a two-minute cadence over 27 days, one gap of 18 hours after 13.7 days.
std::vector<double> satellite_times(double start);

// 800 times over three seasons of 120 nights: runs of 8 points 12 minutes apart, one run a
// night on 100 nights drawn at random.
std::vector<double> ground_times(double start, std::uint32_t seed = 2);

// 300 times over three seasons of 240 nights: clumps of 2 to 5 points 20 minutes apart, one a
// night on nights drawn at random until 300 points are taken.
std::vector<double> sparse_ground_times(double start, std::uint32_t seed);

// The long series the period search must take in a few seconds:
// 110 days at a 20-second cadence (475,200 times), gaps of a day every 13.7 days;
std::vector<double> fast_cadence_times(double start);
// five years from the ground, 5,000 times: runs of 10 points 15 minutes apart on 500 nights of
// 8-month seasons;
std::vector<double> ground_years_times(double start, std::uint32_t seed = 3);
// 3.5 years of a survey, 8,000 times: runs of 9 visits 30 minutes apart on every night of
// 8-month seasons.
std::vector<double> survey_years_times(double start, std::uint32_t seed = 4);

// The satellite-like case: radii 0.15 and 0.25, luminosities 0.7 and 0.3, inclination 86,
// period 2.3456, noise 0.001.
inline constexpr binary_stars satellite_stars{0.15, 0.25, 0.7, 0.3, 86.0};
inline constexpr double satellite_period = 2.3456;
lab::time_series satellite_series();

// The whole model's recovery case: quadratic limb darkening, 30-minute exposures (5 samples)
// over 3-hour eclipses of a 3-day orbit, e cos ω = 0.02, e sin ω = −0.05, 3 % third light and a
// 2 mmag sine in phase, 1 mmag noise, at 3,000 evenly spaced phases; the options fit it from a
// poor start with the eccentricity terms and the third light freed and `harmonics` harmonics.
struct model_recovery {
    lab::observations data;
    lab::fit_options options;
    lab::param_values truth;
    std::vector<double> harmonic; // a_1, b_1 of the truth
};
model_recovery model_recovery_case(int harmonics = 1);

} // namespace dorvane::test
