// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/period_command.h"

#include "lab/cli/series_options.h"
#include "lab/file_output.h"
#include "lab/period_search.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>

namespace dorvane::lab {

namespace {

struct period_args {
    series_input input;
    period_search_options search;
    std::string periodogram;
    bool force = false;
};

void period_run(const period_args& args) {
    const time_series series = series_input_read(args.input);
    const period_result result = period_find(series, args.search);
    std::cout << std::setprecision(10);
    std::cout << "period     " << result.period << " +/- " << std::setprecision(2)
              << result.period_error << std::setprecision(10) << '\n';
    std::cout << "epoch      " << result.epoch << " +/- " << std::setprecision(2)
              << result.epoch_error << std::setprecision(10) << "  (primary minimum)\n";
    if (result.eclipses_alike) {
        std::cout << "note       the eclipses all look alike within the noise: the period is "
                  << result.period << " for two equal eclipses, or " << result.period / 2
                  << " if the second eclipse is too shallow to see\n";
    }
    std::cout << "candidates period, score (box least squares power)\n";
    for (const period_candidate& c : result.candidates) {
        std::cout << "           " << c.period << ", " << std::setprecision(4) << c.score
                  << std::setprecision(10) << '\n';
    }
    if (!args.periodogram.empty()) {
        std::ostringstream text;
        text << std::setprecision(10) << "period,score\n";
        for (const period_candidate& c : result.periodogram) {
            text << c.period << ',' << c.score << '\n';
        }
        file_write_whole(args.periodogram, text.str(), args.force);
    }
}

} // namespace

void period_command_add(CLI::App& app) {
    auto args = std::make_shared<period_args>();
    CLI::App* command = app.add_subcommand(
        "period", "Find the orbital period of an eclipsing binary in a time series. Prints the "
                  "period with its uncertainty, the epoch of primary minimum (the deeper "
                  "eclipse) and the next candidates; the time unit is the series' own.");
    series_options_add(*command, args->input);
    command
        ->add_option("--min", args->search.min_period,
                     "Shortest period to try (default: twice the median spacing of the times)")
        ->check(CLI::PositiveNumber);
    command
        ->add_option("--max", args->search.max_period,
                     "Longest period to try (default: half the time span)")
        ->check(CLI::PositiveNumber);
    command->add_option("--periodogram", args->periodogram,
                        "Write the score at every trial period to this CSV file (period,score)");
    command->add_flag("--force", args->force, "Overwrite an existing periodogram file");
    command->callback([args] { period_run(*args); });
}

} // namespace dorvane::lab
