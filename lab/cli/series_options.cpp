// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/series_options.h"

#include <iostream>

namespace dorvane::lab {

void series_options_add(CLI::App& command, series_input& input) {
    series_options& o = input.options;
    command
        .add_option("SERIES", input.path,
                    "Time series: a text table (comma, tab or blank separated; '-' reads "
                    "standard input) or a FITS binary table")
        ->required();
    command.add_option("--time", o.time,
                       "Time column, by name or 1-based number (default 1; "
                       "FITS: TIME)");
    auto* flux = command.add_option(
        "--flux", o.flux,
        "Flux column (default 2; FITS: PDCSAP_FLUX, SAP_FLUX or FLUX, the first there)");
    auto* mag = command.add_option("--mag", o.mag, "Magnitude column, instead of --flux");
    flux->excludes(mag);
    command
        .add_option("--mag-ref", o.mag_ref,
                    "Magnitude of flux 1: flux = 10^(-0.4 (m - MAG_REF)) (default: the median)")
        ->needs(mag);
    auto* err = command.add_option(
        "--err", o.err, "Error column (default 3 when there is one; FITS: the flux column's _ERR)");
    command.add_flag("--no-err", o.no_err, "Use no error column, weigh all points alike")
        ->excludes(err);
    command.add_option("--hdu", o.hdu,
                       "FITS extension, by EXTNAME or number (1: the first after the primary; "
                       "default: the first table)");
    command
        .add_option_function<std::vector<std::string>>(
            "--where",
            [&o](const std::vector<std::string>& conditions) {
                for (const std::string& condition : conditions) {
                    const auto equals = condition.find('=');
                    o.where.emplace_back(condition.substr(0, equals), condition.substr(equals + 1));
                }
            },
            "Keep only rows whose COLUMN holds VALUE (repeatable)")
        ->type_name("COLUMN=VALUE")
        ->check(CLI::Validator(
            [](std::string& condition) {
                const auto equals = condition.find('=');
                return equals == std::string::npos || equals == 0
                           ? std::string("expected COLUMN=VALUE")
                           : std::string();
            },
            ""))
        ->allow_extra_args(false);
    command.add_flag("--skip-bad", o.skip_bad,
                     "Skip rows with text where a number belongs (such as '<14.5'), instead of "
                     "refusing the file");
}

time_series series_input_read(const series_input& input) {
    time_series series = time_series_read(input.path, input.options);
    if (const std::string note = skipped_note(series.skipped); !note.empty()) {
        std::cerr << "dorvane-lab: " << series.source << ": " << note << ".\n";
    }
    return series;
}

} // namespace dorvane::lab
