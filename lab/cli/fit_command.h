// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// `fit`: the model's best parameters for observed points, one file or many.
void fit_command_add(CLI::App& app);

} // namespace dorvane::lab
