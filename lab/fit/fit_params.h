// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    param_count
};

using param_values = std::array<double, param_count>;

inline constexpr std::array<std::string_view, param_count> param_names = {
    "radius1", "radius2", "fraction", "inclination", "shift", "scale"};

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
}};

// The index of a parameter name, or nothing.
std::optional<param_index> param_find(std::string_view name);

// Reads parameter values into `values`: NAME=VALUE pairs (several in one text when separated
// by commas), or plain numbers in the order radius1,radius2,fraction,inclination,shift,scale.
// Marks what it read in `given`. Throws input_error naming `what` (the option) when a name or
// a value is wrong.
void param_values_parse(const std::string& text, const std::string& what, param_values& values,
                        std::array<bool, param_count>& given);

// A whole model from texts as param_values_parse reads them: radius1, radius2, fraction and
// inclination must be given; the shift defaults to 0 and the scale to 1.
param_values param_model_parse(const std::vector<std::string>& texts, const std::string& what);

// Reads "NAME=VALUE" for one parameter; throws input_error when it is not one.
std::pair<param_index, double> param_assignment_parse(const std::string& text);

// The model the fit matches to data: scale × the normalised intensity at (phase − shift).
double model_intensity(const param_values& p, double phase);

} // namespace dorvane::lab
