// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// `curve`: the model's light curve as numbers.
void curve_command_add(CLI::App& app);

} // namespace dorvane::lab
