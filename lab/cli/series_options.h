// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/series/time_series.h"

#include <CLI/CLI.hpp>

#include <string>

namespace dorvane::lab {

// The time series a subcommand reads: the file and how to pick columns out of it.
struct series_input {
    std::string path;
    series_options options;
};

// Adds the positional SERIES and --time, --flux, --mag, --mag-ref, --err, --no-err, --hdu,
// --where and --skip-bad to a subcommand, filling input when it parses.
void series_options_add(CLI::App& command, series_input& input);

// Reads the series and notes skipped rows on stderr. Throws input_error.
time_series series_input_read(const series_input& input);

} // namespace dorvane::lab
