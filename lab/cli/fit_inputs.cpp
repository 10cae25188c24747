// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/fit_inputs.h"

#include "lab/cli/option_checks.h"
#include "lab/fold/fold.h"
#include "lab/input_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace dorvane::lab {

// Registers four options that write straight into `model`'s fields, so whatever those fields hold
// before parsing is the default. For --ld, --supersample and --harmonics, capture_default_str puts
// that default in the help text.
void model_options_add(CLI::App& command, model_options& model) {
    command
        .add_option("--ld", model.law,
                    "Limb-darkening law of both stars: uniform (the windows' disks), linear, "
                    "quadratic or power-2 (I = 1 - c(1 - mu^alpha)). Coefficients ld1_a, ld1_b "
                    "(star1) and ld2_a, ld2_b (star2) are held at a sun-like star's in the "
                    "Kepler band (Teff 5750 K, log g 4.5, [M/H] 0: power-2 c 0.7461, alpha "
                    "0.6723 from Claret & Southworth 2022, A&A 664, A128, table1; linear 0.60 "
                    "and quadratic 0.40, 0.26, typical of Sing 2010, A&A 510, A21) unless freed "
                    "with --free or set with --fix/--start")
        ->check(CLI::IsMember({"uniform", "linear", "quadratic", "power-2"}))
        ->capture_default_str();
    command
        .add_option("--exposure", model.exposure,
                    "Integrate the model over each exposure of this length (the series' time "
                    "unit; orbits for an intensity data file)")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // A CLI11 validator passes on an empty string and fails with any other string,
                // which becomes the message. A text that number_parse rejects, or a negative
                // value, gives the message; 0 passes.
                const auto v = number_parse(text);
                return v && *v >= 0.0
                           ? std::string()
                           : "the exposure must be a time of 0 or above, not '" + text + "'";
            },
            "TIME"));
    // Each exposure is sampled at 1 to 1000 model points.
    command
        .add_option("--supersample", model.supersample,
                    "Model points per exposure for --exposure (only points near an eclipse "
                    "cost more than one)")
        ->check(CLI::Range(1, 1000))
        ->capture_default_str();
    // The upper bound is most_harmonics (20), which is the same limit the header states for
    // --harmonics.
    command
        .add_option("--harmonics", model.harmonics,
                    "Light between the eclipses: multiply the model by 1 + sum over k <= K of "
                    "a_k cos(2 pi k phase) + b_k sin(2 pi k phase), fitted with the rest")
        ->check(CLI::Range(0, most_harmonics))
        ->capture_default_str();
}

// Converts the command-line values into the model's setup; the law and the exposure are the steps
// that need care.
model_setup model_setup_make(const model_options& model, std::optional<double> period) {
    model_setup out;
    // The IsMember check on --ld already restricts the name, so the uniform fallback is reached
    // only when ld_law_find does not know a name that passed that check.
    out.law = ld_law_find(model.law).value_or(limb_law::uniform);
    // With a period, the exposure is given in the series' time unit and becomes a fraction of an
    // orbit: 0.02 days over a 2.5-day period gives 0.008. Without a period it is already in orbits
    // and is kept as given.
    out.exposure = period ? model.exposure / *period : model.exposure;
    out.supersample = model.supersample;
    out.harmonics = model.harmonics;
    // The test uses the converted value. For example, --exposure 1.5 with a period of 2 gives 0.75
    // and throws. The message quotes the value as the user typed it, in the user's unit.
    if (out.exposure >= 0.5) {
        throw input_error("--exposure " + std::to_string(model.exposure) +
                          ": half an orbit or more blurs every eclipse away");
    }
    return out;
}

// Runs the same parse the fit uses later, on throwaway values, so a bad --start text is refused
// while the command line is parsed. Only a throw from param_values_parse counts as a failure.
// `given` is fresh for each text, so a name repeated across separate --start texts is not looked
// at here.
CLI::Validator param_text_check(const std::string& what) {
    return input_check(
        [what](const std::string& text) {
            param_values values{};
            std::array<bool, param_count> given{};
            param_values_parse(text, what, values, given);
        },
        "");
}

// Each repeatable option uses allow_extra_args(false), so one occurrence takes exactly one value:
// several values need the option repeated, and a file name that follows is not swallowed. --free
// and --prior have no parse-time check; fit_options_read checks them.
void fit_setup_options_add(CLI::App& command, fit_setup& setup) {
    command
        .add_option("--start", setup.start,
                    "Start a local solve here too, besides the grid's best: NAME=VALUE "
                    "(repeatable, or comma-separated), the rest from radius1=0.3, radius2=0.3, "
                    "fraction=0.5, inclination=80, shift=0, scale=1 and the held parameters' "
                    "defaults")
        ->type_name("NAME=VALUE")
        ->check(param_text_check("--start"))
        ->allow_extra_args(false);
    command
        .add_option("--fix", setup.fix,
                    "Hold a parameter at a value, such as scale=1 (repeatable); NAME is radius1, "
                    "radius2, fraction, inclination, shift, scale, ld1_a, ld1_b, ld2_a, ld2_b, "
                    "e_cos_w, e_sin_w or l3; a fixed value is held exactly as given, and two fixed "
                    "radii must sum below 1")
        ->type_name("NAME=VALUE")
        ->check(input_check([](const std::string& text) { param_assignment_parse(text); }, ""))
        ->allow_extra_args(false);
    command
        .add_option("--free", setup.free,
                    "Fit a parameter held by default (repeatable): the limb-darkening "
                    "coefficients ld1_a, ld1_b, ld2_a, ld2_b, the eccentricity terms e_cos_w, "
                    "e_sin_w (omega: star1's argument of periastron) or the third light l3 = L3 "
                    "/ (L1 + L2 + L3)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    command
        .add_option("--prior", setup.priors,
                    "A Gaussian prior (repeatable): NAME=VALUE:SIGMA, NAME a parameter or "
                    "light_ratio (L2 / L1), k (radius2 / radius1) or sum (radius1 + radius2)")
        ->type_name("NAME=VALUE:SIGMA")
        ->allow_extra_args(false);
    command
        .add_option("--errors", setup.errors,
                    "Where the uncertainties come from: covariance (at the solution), "
                    "monte-carlo (the spread of 50 refits of synthetic data drawn from the best "
                    "fit and the noise, on all cores), or residual-permutation (the spread of "
                    "50 refits of the best fit plus its residuals shifted cyclically in time, "
                    "never below the covariance's; keeps noise correlated in time; time series "
                    "only)")
        ->check(CLI::IsMember({"covariance", "monte-carlo", "residual-permutation"}))
        ->capture_default_str();
    command
        .add_option("--detrend", setup.detrend,
                    "Multiply the model by a polynomial of degree K in time (Legendre terms in "
                    "the time scaled to -1..1) in each stretch of the series, fitted with the "
                    "rest; stretches split at gaps longer than 10 times the median spacing and "
                    "0.2 time units (days: each night of a ground series, each orbit or sector "
                    "of a mission), and each after the first has a level of its own. Time "
                    "series only")
        ->type_name("K")
        ->check(CLI::Range(0, 10));
    model_options_add(command, setup.model);
    // The pointer is kept so that --loss-scale can require --loss. The reverse case, --loss
    // without a scale, is refused in fit_options_read.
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
        ->check(positive_number())
        ->needs(loss);
}

// Turns input_error into CLI::ValidationError, so a bad value surfaces the way CLI11 reports any
// other usage error.
fit_options fit_options_make(const fit_setup& setup, std::optional<double> period) {
    try {
        return fit_options_read(setup, period);
    } catch (const input_error& e) {
        throw CLI::ValidationError(e.what());
    }
}

// The model is built first because two later steps depend on its law: the defaults that --start
// fills in, and which limb-darkening coefficients --free may name.
fit_options fit_options_read(const fit_setup& setup, std::optional<double> period) {
    fit_options options;
    options.model = model_setup_make(setup.model, period);
    if (!setup.start.empty()) {
        // A start exists only when --start was given. Names left out keep the law's defaults, and
        // `given` is shared across all the --start texts.
        param_values start = param_defaults(options.model.law);
        std::array<bool, param_count> given{};
        for (const std::string& text : setup.start) {
            param_values_parse(text, "--start", start, given);
        }
        options.start = start;
    }
    // Assigning by index means a repeated --fix for the same name keeps the last value. The fixed
    // values are then checked together, for example two radii that reach 1.
    for (const std::string& assignment : setup.fix) {
        const auto [index, value] = param_assignment_parse(assignment);
        options.fixed[index] = value;
    }
    if (const std::string problem = fixed_values_problem(options.fixed); !problem.empty()) {
        throw input_error("--fix " + problem);
    }
    // This loop must run after the --fix loop, since it refuses a name that is also fixed. The
    // limb-darkening test assumes p_ld1_a..p_ld2_b is a contiguous run of indices.
    for (const std::string& name : setup.free) {
        const auto index = param_find(name);
        if (!index) {
            throw input_error("--free " + name + ": not a parameter");
        }
        if (options.fixed[*index]) {
            throw input_error("--free " + name + " and --fix " + name + ": one or the other");
        }
        const bool ld = *index >= p_ld1_a && *index <= p_ld2_b;
        if (ld && options.model.law == limb_law::uniform) {
            throw input_error("--free " + name +
                              ": a uniform disk has no limb darkening; choose a law with --ld");
        }
        if (ld && options.model.law == limb_law::linear &&
            (*index == p_ld1_b || *index == p_ld2_b)) {
            throw input_error("--free " + name + ": the linear law has one coefficient, _a");
        }
        options.freed[*index] = true;
    }
    for (const std::string& text : setup.priors) {
        options.priors.push_back(prior_parse(text));
    }
    // Both residual permutation and detrending need times. A period is the only sign that the data
    // are a time series.
    if (setup.errors == "residual-permutation" && !period) {
        throw input_error("--errors residual-permutation shifts the residuals in time, and an "
                          "intensity data file has no times; fit the time series with --period "
                          "and --epoch, or use --errors monte-carlo");
    }
    if (setup.detrend >= 0 && !period) {
        throw input_error("--detrend fits a trend in time, and an intensity data file has no "
                          "times; fit the time series with --period and --epoch");
    }
    options.detrend = setup.detrend;
    // Any text other than the two named methods maps to covariance. The IsMember check on --errors
    // limits the text to the three names.
    options.errors = setup.errors == "monte-carlo"            ? error_method::monte_carlo
                     : setup.errors == "residual-permutation" ? error_method::residual_permutation
                                                              : error_method::covariance;
    // With "none", loss and loss_scale keep fit_options' own values.
    if (setup.loss != "none") {
        // Written as !(x > 0) so that NaN is refused too. The default 0.0 means the scale was
        // never given.
        if (!(setup.loss_scale > 0.0)) {
            throw input_error("--loss " + setup.loss +
                              " needs --loss-scale: the residual at which it turns");
        }
        options.loss = setup.loss == "huber" ? loss_kind::huber : loss_kind::cauchy;
        options.loss_scale = setup.loss_scale;
    }
    return options;
}

// The series' own positional SERIES is removed so that the fit's positional list receives every
// file. Each file is then read with the same column options.
void series_fold_options_add(CLI::App& command, series_fold& fold) {
    series_options_add(command, fold.series);
    // The files come from the fit's own positional list.
    command.remove_option(command.get_option("SERIES"));
    auto* period = command
                       .add_option("--period", fold.period,
                                   "Orbital period: DATA are time series, folded as `fold` "
                                   "does before the fit")
                       ->check(positive_number());
    command
        .add_option("--epoch", fold.epoch,
                    "Time of primary minimum for --period, or 'auto' to find it")
        ->check(epoch_value())
        ->needs(period);
    // This has to come after --epoch is added, since get_option looks it up by name. Together with
    // needs(period) above, it makes --period and --epoch require each other.
    period->needs(command.get_option("--epoch"));
}

// Without a period, the file is read as an intensity table. If that read fails, the file is read
// again as a time series, only to give a better message.
fit_input fit_input_read(const std::string& file, const series_fold& fold) {
    if (!fold.period) {
        try {
            return {observations_from_intensity_table(file), std::nullopt};
        } catch (const input_error&) {
            // A time series given where phases belong fails on its first line; say what it is.
            std::optional<time_series> series;
            // Any failure of this second read is swallowed, and the intensity table's own error is
            // rethrown below.
            try {
                series = time_series_read(file, fold.series.options);
            } catch (const std::exception&) {
            }
            if (series) {
                const auto [first, last] =
                    std::minmax_element(series->time.begin(), series->time.end());
                // Phases cannot span more than 1 or exceed 1. Times such as 2450000.1 to 2450010
                // fail both tests and get the clearer message; otherwise the original error is
                // rethrown.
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
    // The path is set on a copy, so the shared fold settings serve every file in the list.
    series_input input = fold.series;
    input.path = file;
    time_series series = series_input_read(input);
    double epoch = 0.0;
    if (fold.epoch == "auto") {
        fold_precision_check(series, *fold.period, series.time.front());
        epoch = primary_minimum_epoch(series, *fold.period);
    } else {
        // from_chars must consume the whole text and give a finite number. "2450000.5d" fails
        // because ptr stops before the end, and "inf" parses but fails the isfinite test.
        const char* end = fold.epoch.data() + fold.epoch.size();
        const auto [ptr, ec] = std::from_chars(fold.epoch.data(), end, epoch);
        if (ec != std::errc{} || ptr != end || !std::isfinite(epoch)) {
            throw input_error("--epoch: '" + fold.epoch + "' is neither a time nor auto");
        }
    }
    folded_series folded = fold_series(series, *fold.period, epoch);
    // moved, not copied: a long series is the largest thing the program holds
    fit_input out;
    out.data.phase = std::move(folded.phase);
    out.data.intensity = std::move(folded.intensity);
    out.data.sigma = std::move(folded.error);
    out.fold = fold_epoch{*fold.period, epoch};
    // The row index reported by observations_problem is looked up in series.time. The times are
    // therefore moved out only after this check, at the end; moving them earlier would leave the
    // message with an emptied vector.
    if (const auto bad = observations_problem(out.data)) {
        char time[40];
        // %.15g keeps enough digits to quote a time such as 2450000.123456 in full.
        std::snprintf(time, sizeof time, "%.15g", series.time[bad->index]);
        throw input_error(series.source + ": the row at time " + time + ": " + bad->reason);
    }
    out.data.time = std::move(series.time);
    return out;
}

} // namespace dorvane::lab
