// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/cli/fit_report.h"
#include "lab/cli/series_options.h"
#include "lab/fit/light_curve_fit.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

// How a fit starts and what it holds, as given on the command line.
struct fit_setup {
    std::vector<std::string> start;
    std::vector<std::string> fix;
    std::string loss = "none";
    double loss_scale = 0.0;
};

// Adds --start, --fix, --loss and --loss-scale.
void fit_setup_options_add(CLI::App& command, fit_setup& setup);

// The fit's options from the command line's. Throws input_error for a wrong value.
fit_options fit_options_make(const fit_setup& setup);

// A time series to fold before the fit: --period, --epoch and the series' column options.
struct series_fold {
    std::optional<double> period;
    std::string epoch;
    series_input series;
};

// Adds --period, --epoch and the column options of a time series (without its positional).
void series_fold_options_add(CLI::App& command, series_fold& fold);

// Observations to fit, and the fold they came from for a time series.
struct fit_input {
    observations data;
    std::optional<fold_epoch> fold;
};

// Reads an intensity data file, or with a period a time series folded as `fold` does.
fit_input fit_input_read(const std::string& file, const series_fold& fold);

} // namespace dorvane::lab
