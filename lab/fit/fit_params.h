// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/limb_darkening.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::lab {

// The parameters of the fitted model, in the order of every list the program reads or writes.
enum param_index : int {
    p_radius1,     // radius of star1, separations
    p_radius2,     // radius of star2, separations
    p_fraction,    // star1's share of the light, lum1 / (lum1 + lum2)
    p_inclination, // degrees, 90 = edge-on
    p_shift,       // orbits by which the data lag the model
    p_scale,       // observed intensity of both whole disks
    // held by default (at the values of param_defaults) unless freed
    p_ld1_a,   // star1's first limb-darkening coefficient
    p_ld1_b,   // star1's second one (quadratic: b; power-2: the exponent alpha)
    p_ld2_a,   // star2's
    p_ld2_b,   //
    p_e_cos_w, // e cos(omega), omega star1's argument of periastron
    p_e_sin_w, // e sin(omega)
    p_l3,      // third light: L3 / (L1 + L2 + L3)
    param_count
};

// The parameters the windows' model has; the rest are held unless freed.
inline constexpr int windows_param_count = p_ld1_a;

using param_values = std::array<double, param_count>;

inline constexpr std::array<std::string_view, param_count> param_names = {
    "radius1", "radius2", "fraction", "inclination", "shift",   "scale", "ld1_a",
    "ld1_b",   "ld2_a",   "ld2_b",    "e_cos_w",     "e_sin_w", "l3"};

// Where a parameter may go. Radii are above 0 and their sum below 1 (so that some phase shows
// both disks whole, where the windows normalise); the shift lies in (-0.25, 0.25].
struct param_range {
    double low;
    double high;
};
inline constexpr std::array<param_range, param_count> param_ranges = {{
    {0.0, 1.0},
    {0.0, 1.0},
    {0.0, 1.0},
    {0.0, 90.0},
    {-0.25, 0.25},
    {0.0, 1e300},
    {-1.0, 2.0},
    {-1.0, 2.0},
    {-1.0, 2.0},
    {-1.0, 2.0},
    {-0.9, 0.9},
    {-0.9, 0.9},
    {0.0, 0.99},
}};

// The index of a parameter name, or nothing.
std::optional<param_index> param_find(std::string_view name);

// Every parameter's value when nothing else is said: the windows' ones a plausible binary, the
// limb-darkening coefficients the law's defaults, no eccentricity and no third light.
param_values param_defaults(limb_law law);

// A number, spaces around it allowed; nothing for anything else or a value that is not finite.
std::optional<double> number_parse(std::string_view text);

// Reads parameter values into `values`: NAME=VALUE pairs (several in one text when separated
// by commas), or plain numbers in the order of param_names.
// Marks what it read in `given`. Throws input_error naming `what` (the option) when a name or
// a value is wrong.
void param_values_parse(const std::string& text, const std::string& what, param_values& values,
                        std::array<bool, param_count>& given);

// A whole model from texts as param_values_parse reads them: radius1, radius2, fraction and
// inclination must be given; the rest default to param_defaults(law). Throws input_error when
// the disks overlap at periastron or the law's intensity goes negative.
param_values param_model_parse(const std::vector<std::string>& texts, const std::string& what,
                               limb_law law = limb_law::uniform);

// Reads "NAME=VALUE" for one parameter; throws input_error when it is not one.
std::pair<param_index, double> param_assignment_parse(const std::string& text);

// The model the fit matches to data: scale × the normalised intensity at (phase − shift).
double model_intensity(const param_values& p, double phase);

} // namespace dorvane::lab
