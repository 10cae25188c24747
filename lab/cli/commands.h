// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// Adds every subcommand to the program's command line. A subcommand runs from its callback
// during parsing; it throws input_error for bad input and a CLI::ParseError for wrong usage.
void commands_add(CLI::App& app);

} // namespace dorvane::lab
