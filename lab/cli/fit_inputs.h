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

// The most harmonics --harmonics takes.
inline constexpr int most_harmonics = 20;

// The model's own options, which `curve` and `plot --params` take too.
struct model_options {
    std::string law = "uniform";
    double exposure = 0.0;
    int supersample = 5;
    int harmonics = 0;
};

// How a fit starts and what it holds, as given on the command line.
struct fit_setup {
    std::vector<std::string> start;
    std::vector<std::string> fix;
    std::vector<std::string> free;
    std::vector<std::string> priors;
    std::string loss = "none";
    double loss_scale = 0.0;
    std::string errors = "covariance";
    int detrend = -1; // below 0: no trend in time
    model_options model;
};

// Refuses a text that param_values_parse refuses (its message naming `what`): a usage error.
CLI::Validator param_text_check(const std::string& what);

// Adds --ld, --exposure, --supersample and --harmonics.
void model_options_add(CLI::App& command, model_options& model);

// The model setup from them; the exposure is in the series' time unit when the data are a
// time series folded with `period`, else in orbits. Throws input_error for a wrong value.
model_setup model_setup_make(const model_options& model, std::optional<double> period);

// Adds --start, --fix, --free, --prior, --errors, --detrend, --loss and --loss-scale and the
// model's options.
void fit_setup_options_add(CLI::App& command, fit_setup& setup);

// The fit's options from the command line's. Throws CLI::ValidationError for a wrong value: it
// is a usage error.
fit_options fit_options_make(const fit_setup& setup, std::optional<double> period = {});

// As fit_options_make, but throws input_error.
fit_options fit_options_read(const fit_setup& setup, std::optional<double> period = {});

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
