// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// dorvane-lab period SERIES: finds the orbital period.
void period_command_add(CLI::App& app);

} // namespace dorvane::lab
