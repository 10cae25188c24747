// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/fit_inputs.h"

#include "lab/fold/fold.h"
#include "lab/input_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace dorvane::lab {

void fit_setup_options_add(CLI::App& command, fit_setup& setup) {
    command
        .add_option("--start", setup.start,
                    "Start a local solve here too, besides the grid's best: NAME=VALUE "
                    "(repeatable, or comma-separated), the rest from radius1=0.3, radius2=0.3, "
                    "fraction=0.5, inclination=80, shift=0, scale=1")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    command
        .add_option("--fix", setup.fix,
                    "Hold a parameter at a value, such as scale=1 (repeatable); NAME is radius1, "
                    "radius2, fraction, inclination, shift or scale")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    auto* loss = command
                     .add_option("--loss", setup.loss,
                                 "Robust loss against outliers: huber or cauchy (needs "
                                 "--loss-scale)")
                     ->check(CLI::IsMember({"none", "huber", "cauchy"}))
                     ->capture_default_str();
    command
        .add_option("--loss-scale", setup.loss_scale,
                    "Residual at which the robust loss turns, in intensity units (in units of "
                    "the errors when the data have an error column); about 3 times the noise")
        ->check(CLI::PositiveNumber)
        ->needs(loss);
}

fit_options fit_options_make(const fit_setup& setup) {
    fit_options options;
    if (!setup.start.empty()) {
        param_values start{0.3, 0.3, 0.5, 80.0, 0.0, 1.0};
        std::array<bool, param_count> given{};
        for (const std::string& text : setup.start) {
            param_values_parse(text, "--start", start, given);
        }
        options.start = start;
    }
    for (const std::string& assignment : setup.fix) {
        const auto [index, value] = param_assignment_parse(assignment);
        options.fixed[index] = value;
    }
    if (setup.loss != "none") {
        if (!(setup.loss_scale > 0.0)) {
            throw input_error("--loss " + setup.loss +
                              " needs --loss-scale: the residual at which it turns");
        }
        options.loss = setup.loss == "huber" ? loss_kind::huber : loss_kind::cauchy;
        options.loss_scale = setup.loss_scale;
    }
    return options;
}

void series_fold_options_add(CLI::App& command, series_fold& fold) {
    series_options_add(command, fold.series);
    // The files come from the fit's own positional list.
    command.remove_option(command.get_option("SERIES"));
    auto* period = command
                       .add_option("--period", fold.period,
                                   "Orbital period: DATA are time series, folded as `fold` "
                                   "does before the fit")
                       ->check(CLI::PositiveNumber);
    command
        .add_option("--epoch", fold.epoch,
                    "Time of primary minimum for --period, or 'auto' to find it")
        ->needs(period);
    period->needs(command.get_option("--epoch"));
}

fit_input fit_input_read(const std::string& file, const series_fold& fold) {
    if (!fold.period) {
        try {
            return {observations_from_intensity_table(file), std::nullopt};
        } catch (const input_error&) {
            // A time series given where phases belong fails on its first line; say what it is.
            std::optional<time_series> series;
            try {
                series = time_series_read(file, fold.series.options);
            } catch (const std::exception&) {
            }
            if (series) {
                const auto [first, last] =
                    std::minmax_element(series->time.begin(), series->time.end());
                if (*last - *first > 1.0 || *last > 1.0) {
                    throw input_error(file +
                                      ": this is a time series, not a folded intensity file; "
                                      "give --period and --epoch to fold it (dorvane-lab period "
                                      "finds them)");
                }
            }
            throw;
        }
    }
    series_input input = fold.series;
    input.path = file;
    const time_series series = series_input_read(input);
    double epoch = 0.0;
    if (fold.epoch == "auto") {
        epoch = primary_minimum_epoch(series, *fold.period);
    } else {
        const char* end = fold.epoch.data() + fold.epoch.size();
        const auto [ptr, ec] = std::from_chars(fold.epoch.data(), end, epoch);
        if (ec != std::errc{} || ptr != end || !std::isfinite(epoch)) {
            throw input_error("--epoch: '" + fold.epoch + "' is neither a time nor auto");
        }
    }
    const folded_series folded = fold_series(series, *fold.period, epoch);
    fit_input out;
    out.data.phase = folded.phase;
    out.data.intensity = folded.intensity;
    out.data.sigma = folded.error;
    out.fold = fold_epoch{*fold.period, epoch};
    return out;
}

} // namespace dorvane::lab
