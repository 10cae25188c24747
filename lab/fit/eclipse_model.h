// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/fit_params.h"
#include "lab/fit/limb_darkening.h"

#include <span>
#include <vector>

namespace dorvane::lab {

// What the model holds besides its parameters: the limb-darkening law, the exposure it
// integrates over and the number of harmonics in phase.
struct model_setup {
    limb_law law = limb_law::uniform;
    double exposure = 0.0; // orbits; 0: instantaneous
    int supersample = 1;   // model points per exposure
    int harmonics = 0;     // K: the factor 1 + Σ_{k≤K} (a_k cos 2πkφ + b_k sin 2πkφ)
};

// True when the model is one the windows show: uniform disks, a circular orbit, no third light
// and no harmonics (the exposure alone only blurs what they show). Empty when so, else why
// not, in one line.
std::string model_windows_reason(const model_setup& setup, const param_values& p,
                                 std::span<const double> harmonic);

// Where the stars stand on the sky at a phase measured from primary eclipse: the distance of
// their centres in units of the semi-major axis, and which is nearer to us. The orbit is
// circular when e cos ω and e sin ω are both 0, and then exactly the windows' geometry.
struct sky_position {
    double d;
    bool star1_in_front;
};
sky_position sky_at(double e_cos_w, double e_sin_w, double cos_i, double phase);

// The share of each star's light seen at a phase measured from primary eclipse.
struct seen_shares {
    double star1;
    double star2;
};
seen_shares seen_at(const param_values& p, limb_law law, double cos_i, double phase);

// The model at an observed phase (the data lag by the shift), with the exposure, third light
// and harmonics. `harmonic` holds a_1, b_1, a_2, b_2, ...
double model_value(const param_values& p, const model_setup& setup,
                   std::span<const double> harmonic, double phase);

// The parts a fit needs of the model at one point, each averaged over the exposure: the
// model is scale · ((1 − l3) · (f · seen1 + (1 − f) · seen2) + l3 · h), where h is the
// harmonic factor and seen1, seen2 already include it.
struct model_parts {
    double seen1 = 0.0; // of star1's light, times h
    double seen2 = 0.0;
    double h = 0.0;
    std::vector<double> by_harmonic; // ∂(model/scale)/∂(a_1, b_1, ...)
    double value(const param_values& p) const;
};
void model_parts_at(const param_values& p, const model_setup& setup,
                    std::span<const double> harmonic, double phase, model_parts& out);

// The whole-disk light ratio L2 / L1 and the central surface-brightness ratio J = I2(0)/I1(0)
// of the parameters.
double light_ratio_of(const param_values& p);
double surface_ratio_of(const param_values& p, limb_law law);

} // namespace dorvane::lab
