// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/period_command.h"

#include "lab/cli/series_options.h"
#include "lab/output/file_output.h"
#include "lab/period/period_search.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace dorvane::lab {

namespace {

struct period_args {
    series_input input;
    period_search_options search;
    std::string periodogram;
    bool force = false;
};

// The value with as many decimals as its uncertainty calls for, and a guard digit: a Julian
// date needs more than ten significant digits to be typed back into fold. Never fewer than ten.
std::string with_uncertainty(double value, double error) {
    const auto digits_before_point = [](double x) {
        return x == 0.0 ? 1 : static_cast<int>(std::floor(std::log10(std::abs(x)))) + 1;
    };
    int decimals = 10 - digits_before_point(value);
    if (error > 0.0 && std::isfinite(error)) {
        decimals = std::max(decimals, 2 - digits_before_point(error) + 1);
    }
    std::ostringstream text;
    text << std::fixed << std::setprecision(std::clamp(decimals, 0, 15)) << value << " +/- "
         << std::defaultfloat << std::setprecision(2) << error;
    return text.str();
}

void period_run(const period_args& args) {
    const time_series series = series_input_read(args.input);
    const period_result result = period_find(series, args.search);
    std::cout << "period     " << with_uncertainty(result.period, result.period_error) << '\n';
    std::cout << "epoch      " << with_uncertainty(result.epoch, result.epoch_error)
              << "  (primary minimum)\n";
    std::cout << std::setprecision(10);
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
