// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

namespace dorvane::lab {

// `survey`: time series in, one row per star out (period, fold, fit), resumable, split into
// shards for a cluster; and joining the shards' tables.
void survey_command_add(CLI::App& app);

} // namespace dorvane::lab
