// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/fold_command.h"

#include "lab/cli/option_checks.h"
#include "lab/cli/series_options.h"
#include "lab/fold/fold.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"

#include "data/module1.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>

namespace dorvane::lab {

namespace {

struct fold_args {
    series_input input;
    double period = 0.0;
    std::string epoch;
    std::string norm = "median";
    int bins = 0;
    std::string output = "-";
    bool force = false;
};

void fold_run(const fold_args& args) {
    output_file out(args.output, args.force); // a wrong name costs no work
    const time_series series = series_input_read(args.input);
    double epoch = 0.0;
    if (args.epoch == "auto") {
        fold_precision_check(series, args.period, series.time.front());
        const primary_minimum minimum = primary_minimum_find(series, args.period);
        epoch = minimum.epoch;
        std::cerr << "dorvane-lab: primary minimum at " << std::setprecision(12) << epoch << " +/- "
                  << std::setprecision(2) << minimum.error << ".\n";
    } else {
        const char* end = args.epoch.data() + args.epoch.size();
        const auto [ptr, ec] = std::from_chars(args.epoch.data(), end, epoch);
        if (ec != std::errc{} || ptr != end || !std::isfinite(epoch)) {
            throw CLI::ValidationError("--epoch",
                                       "'" + args.epoch + "' is neither a time nor auto");
        }
    }
    const folded_series folded =
        fold_series(series, args.period, epoch,
                    args.norm == "max" ? fold_norm::max : fold_norm::out_of_eclipse);
    int bins = args.bins;
    if (bins == 0 && folded.phase.size() > intensity_rows) {
        bins = 1000;
        std::cerr << "dorvane-lab: " << folded.phase.size()
                  << " points are more than the 1001 an intensity data file holds; averaged "
                     "into 1000 phase bins (--bins sets the number).\n";
    }
    out.write(intensity_file_text(fold_points(folded, bins)));
    out.commit();
}

} // namespace

void fold_command_add(CLI::App& app) {
    auto args = std::make_shared<fold_args>();
    CLI::App* command = app.add_subcommand(
        "fold", "Fold a time series on its orbit into an intensity data file: one "
                "'phase,intensity' line per point, phase in orbits from the primary minimum, "
                "intensity the flux over the median flux outside the eclipses.");
    series_options_add(*command, args->input);
    command->add_option("--period", args->period, "Orbital period, in the time unit of the series")
        ->required()
        ->check(positive_number());
    command
        ->add_option("--epoch", args->epoch,
                     "Time of primary minimum (phase 0), or 'auto' to find it")
        ->required()
        ->check(epoch_value());
    command
        ->add_option("--norm", args->norm,
                     "Reference flux: 'median' of the points outside both eclipses, or 'max', "
                     "the brightest point")
        ->check(CLI::IsMember({"median", "max"}))
        ->capture_default_str();
    command
        ->add_option("--bins", args->bins,
                     "Average into N equal phase bins; empty bins are left out (default: all "
                     "points, or 1000 bins for more than 1001 points)")
        ->check(CLI::Range(1, 1001));
    command->add_option("-o,--output", args->output, "Output file ('-': standard output)")
        ->capture_default_str();
    command->add_flag("--force", args->force, "Overwrite an existing output file");
    command->callback([args] { fold_run(*args); });
}

} // namespace dorvane::lab
