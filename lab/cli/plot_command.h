// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// `plot`: a figure of observed points and the model for a report.
void plot_command_add(CLI::App& app);

} // namespace dorvane::lab
