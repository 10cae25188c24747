// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/eclipse/orbit.h"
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

// The parts a fit needs of the model at one point, each averaged over the exposure: the
// model is scale · ((1 − l3) · (f · seen1 + (1 − f) · seen2) + l3 · h), where h is the
// harmonic factor and seen1, seen2 already include it.
struct model_parts {
    double seen1 = 0.0; // of star1's light, times h
    double seen2 = 0.0;
    double h = 0.0;
    std::vector<double> by_harmonic; // ∂(model/scale)/∂(a_1, b_1, ...)
    param_values gradient{};         // ∂model/∂ each parameter, when asked for
    double value(const param_values& p) const;
};

// The model at one set of parameters, ready to be evaluated at many phases: the orbit's
// constants are found once. An exposure's samples are all taken only where the exposure can
// reach an eclipse; elsewhere both stars are whole throughout and the harmonics' mean over the
// samples has a closed form. The orbit is lab/eclipse/orbit.h's, which for e cos ω = e sin ω = 0
// is the windows' circular geometry bit for bit.
class model_curve {
public:
    model_curve(const param_values& p, const model_setup& setup, std::span<const double> harmonic);

    // The model at an observed phase (the data lag by the shift).
    double value(double phase) const;

    // The parts at an observed phase; with `gradient`, also every parameter's derivative in
    // closed form: the orbit's partials and the occultation's own, by the chain rule.
    void parts(double phase, model_parts& out, bool gradient) const;

    // Whether an eclipse is on at an observed phase, at the instant (without the exposure).
    bool eclipsed(double phase) const;

private:
    // One instant at a phase from primary eclipse: the shares seen, the harmonic factor, and
    // with the gradient their contributions to each parameter's derivative.
    void add_sample(double t, bool gradient, model_parts& out) const;
    // The harmonics' mean over the exposure's samples where both stars are whole.
    void add_whole(double t, bool gradient, model_parts& out) const;

    param_values p_;
    model_setup setup_;
    std::span<const double> harmonic_;
    double cos_i_;
    double sin_i_;
    double reach_; // the sky distance beyond which no sample of an exposure sees an eclipse
    std::vector<double> offsets_;
    std::vector<double> mean_cos_; // the mean over the offsets of cos 2πk·offset, k = 1..K
    std::vector<double> mean_sin_;
    eccentric_orbit<double> orbit_;
};

// The model at an observed phase, with the exposure, third light and harmonics. `harmonic`
// holds a_1, b_1, a_2, b_2, ... For many phases a model_curve is faster.
double model_value(const param_values& p, const model_setup& setup,
                   std::span<const double> harmonic, double phase);

// The whole-disk light ratio L2 / L1 and the central surface-brightness ratio J = I2(0)/I1(0)
// of the parameters.
double light_ratio_of(const param_values& p);
double surface_ratio_of(const param_values& p, limb_law law);

} // namespace dorvane::lab
