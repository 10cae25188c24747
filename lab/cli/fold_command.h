// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// dorvane-lab fold SERIES --period P --epoch T0: writes the intensity data file.
void fold_command_add(CLI::App& app);

} // namespace dorvane::lab
