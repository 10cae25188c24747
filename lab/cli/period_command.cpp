// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/period_command.h"

#include "lab/cli/fit_inputs.h"
#include "lab/cli/option_checks.h"
#include "lab/cli/output_options.h"
#include "lab/cli/progress.h"
#include "lab/cli/series_options.h"
#include "lab/output/file_output.h"
#include "lab/period/model_refine.h"
#include "lab/period/period_search.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace dorvane::lab {

namespace {

struct period_args {
    series_input input;
    period_search_options search;
    model_options model;
    std::string periodogram;
    bool force = false;
    bool quiet = false;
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

std::string number_text(double x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

void period_run(const period_args& args) {
    outputs_distinct({{"the report", "-"}, {"--periodogram", args.periodogram}});
    std::optional<output_file> periodogram; // opened first: a wrong name costs no search
    if (!args.periodogram.empty()) {
        periodogram.emplace(args.periodogram, args.force);
    }
    // a wrong model option is found before any work; the exposure becomes a share of the orbit
    model_setup_make(args.model, std::numeric_limits<double>::infinity());
    const refine_model model = [&args](double period) {
        fit_options options;
        options.model = model_setup_make(args.model, period);
        return options;
    };
    const time_series series = series_input_read(args.input);
    period_search_options search = args.search;
    search.keep_periodogram = !args.periodogram.empty();
    progress_line progress("period", 0, "", progress_wanted(args.quiet));
    if (progress.enabled()) {
        search.progress = [&progress](double done) { progress.fraction(done); };
    }
    const period_result result = period_find_with_model(series, search, model);
    progress.finish();
    std::cout << std::setprecision(10);
    if (!result.found) {
        std::cout << "no periodic eclipse found\n";
    } else {
        std::cout << "period     " << with_uncertainty(result.period, result.period_error) << '\n';
        std::cout << "epoch      " << with_uncertainty(result.epoch, result.epoch_error)
                  << "  (primary minimum)\n";
        std::cout << "rule       " << period_rule_text(result.rule) << '\n';
    }
    std::cout << "significance " << std::setprecision(3) << result.significance
              << std::setprecision(10) << "  (the best eclipse's signal-to-noise ratio; "
              << default_min_significance << " or more counts as found)\n";
    if (result.twin_period > 0.0) {
        std::cout << "note       for two equal eclipses the orbit would be " << result.twin_period
                  << '\n';
    }
    for (const std::string& note : result.notes) {
        std::cout << "note       " << note << '\n';
    }
    if (!result.ambiguous.empty()) {
        std::cout << "ambiguous  the search cannot choose between the period and these:";
        for (const period_candidate& c : result.ambiguous) {
            std::cout << ' ' << c.period;
        }
        std::cout << '\n';
    }
    if (result.found) {
        std::cout << "candidates period, score (box least squares power)\n";
        for (const period_candidate& c : result.candidates) {
            std::cout << "           " << c.period << ", " << std::setprecision(4) << c.score
                      << std::setprecision(10) << '\n';
        }
    }
    if (!args.periodogram.empty()) {
        std::ostringstream text;
        text << std::setprecision(10) << "period,score\n";
        for (const period_candidate& c : result.periodogram) {
            text << c.period << ',' << c.score << '\n';
        }
        periodogram->write(text.str());
        periodogram->commit();
    }
}

} // namespace

void period_command_add(CLI::App& app) {
    auto args = std::make_shared<period_args>();
    CLI::App* command = app.add_subcommand(
        "period",
        "Find the orbital period of an eclipsing binary in a time series. Prints the period with "
        "its uncertainty, the epoch of primary minimum (the deeper eclipse), which rule chose "
        "between the best peak P and twice it (P when the fold shows a primary and a secondary "
        "eclipse, or one eclipse and nothing else, with 2P named for twin stars; 2P when odd and "
        "even eclipses differ, or the eclipse model fits two eclipses at 2P better than one at "
        "P), the significance of the best peak and the next candidates; the "
        "time unit is the series' own (days for the default range). The significance is the "
        "signal-to-noise ratio of the best eclipse: its depth over its uncertainty, from the "
        "scatter of single points and of the clumps of points taken close together in time "
        "(nights), which share slow changes of the sky. Noise alone stays below about 6; below " +
            number_text(default_min_significance) +
            " the series shows no periodic eclipse and no period is printed. With --ld, "
            "--exposure or --harmonics the period and epoch are refined with that model of the "
            "star. A progress line is shown on a terminal.");
    series_options_add(*command, args->input);
    command
        ->add_option("--min", args->search.min_period,
                     "Shortest period to try (default: 0.2, about the shortest contact binaries; "
                     "shorter systems need --min)")
        ->check(positive_number());
    command
        ->add_option("--max", args->search.max_period,
                     "Longest period to try (default: half the time span; never more than the "
                     "time span)")
        ->check(positive_number());
    model_options_add(*command, args->model);
    command->add_option("--periodogram", args->periodogram,
                        "Write the score at every trial period scored (every eighth of the grid, "
                        "every one around the best peaks) to this CSV file (period,score)");
    command->add_flag("--force", args->force, "Overwrite an existing periodogram file");
    command->add_flag("--quiet,-q", args->quiet, "No progress line on the terminal");
    command->callback([args] { period_run(*args); });
}

} // namespace dorvane::lab
