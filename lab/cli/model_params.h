// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/fit_params.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace dorvane::lab {

// A whole model as `curve --params` and `plot --params` take it: the parameters, and the
// coefficients of the light between the eclipses.
struct model_params {
    param_values values{};
    std::vector<double> harmonic; // a1, b1, a2, b2, ..., aK, bK; 0 where not given
};

// Reads the texts as param_model_parse does, and the harmonic coefficients a1, b1, ..., aK, bK
// (K = harmonics) too: by name, or as plain numbers after the parameters, in the order of the
// batch CSV's columns, so that a fit's numbers go back in as they came out. A coefficient
// beyond K is refused. Throws input_error.
model_params model_params_parse(const std::vector<std::string>& texts, const std::string& what,
                                limb_law law, int harmonics);

// The same, its refusals usage errors (CLI::ValidationError).
model_params model_params_option(const std::vector<std::string>& texts, const std::string& what,
                                 limb_law law, int harmonics);

// Refuses a text model_params_parse refuses whatever K is: a usage error.
CLI::Validator model_params_text_check(const std::string& what);

} // namespace dorvane::lab
