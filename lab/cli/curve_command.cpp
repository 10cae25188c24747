// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/curve_command.h"

#include "lab/cli/fit_inputs.h"
#include "lab/cli/model_params.h"
#include "lab/cli/option_checks.h"
#include "lab/fit/eclipse_model.h"
#include "lab/fit/fit_params.h"
#include "lab/fit/observations.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"

#include "model/light_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace dorvane::lab {

namespace {

// The windows' π: the double nearest to 3.14159265.
constexpr double windows_pi = 3.14159265;

struct curve_args {
    curve_params windows{0.5, 0.5, 0.2, 0.5, 0.7, 0.3, 80.0, 100.0};
    std::vector<std::string> params;
    model_options model;
    std::string at;
    int samples = 360;
    std::string output = "-";
    bool force = false;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Plot x of a phase, unrounded: 360·phase − 90 in [0, 360).
double plot_x(double phase) {
    const double x = std::fmod(360.0 * phase - 90.0, 360.0);
    return x < 0.0 ? x + 360.0 : x;
}

bool all_finite(const light_curve_table& light_curve, int n) {
    return std::all_of(light_curve.begin() + 1, light_curve.begin() + 1 + n,
                       [](double f) { return std::isfinite(f); });
}

// The windows' own sweep: their positions, fluxes and normalisation, bit for bit. Luminosities
// so large that the fluxes overflow are scaled by a power of two first: that scales every flux
// exactly, so the intensities are still the windows' own.
std::string windows_curve(curve_params p) {
    light_curve_table light_curve{};
    double max_flux = light_curve_compute(p, windows_pi, light_curve);
    if (!std::isfinite(max_flux) || !all_finite(light_curve, position_count(p))) {
        const int power = std::ilogb(std::max(std::abs(p.lum1), std::abs(p.lum2)));
        p.lum1 = std::ldexp(p.lum1, -power);
        p.lum2 = std::ldexp(p.lum2, -power);
        max_flux = light_curve_compute(p, windows_pi, light_curve);
        std::cerr << "dorvane-lab: the luminosities are so large that the fluxes overflow; the "
                     "flux column gives them divided by 2^"
                  << power << ".\n";
    }
    if (!(max_flux > 0.0)) {
        throw input_error("no flux is above 0 (both luminosities 0?): the curve cannot be "
                          "normalised, and the windows draw nothing");
    }
    const int n = position_count(p);
    std::string text = "phase,x,flux,intensity\n";
    for (int i = 1; i <= n; ++i) {
        // as the plot places position i, and the phase of that position
        const double x = std::floor(static_cast<double>((i - 1) * 360) / p.points);
        const double turn = static_cast<double>(i - 1) / p.points + 0.25;
        const double phase = turn - std::floor(turn);
        text += number(phase) + "," + number(x) + "," + number(light_curve[i]) + "," +
                number(light_curve[i] / max_flux) + "\n";
    }
    return text;
}

// The fit's model at given phases: flux is what the data would show (scale included),
// intensity the curve normalised to 1 out of eclipse.
std::string model_curve_text(const param_values& p, const model_setup& setup,
                             const std::vector<double>& harmonic,
                             const std::vector<double>& phases) {
    const model_curve curve(p, setup, harmonic);
    std::string text = "phase,x,flux,intensity\n";
    for (const double phase : phases) {
        const double flux = curve.value(phase);
        text += number(phase) + "," + number(plot_x(phase)) + "," + number(flux) + "," +
                number(flux / p[p_scale]) + "\n";
    }
    return text;
}

void curve_run(const curve_args& args, const CLI::App& command) {
    const bool windows_given = command.count("--mass1") + command.count("--mass2") +
                                   command.count("--radius1") + command.count("--radius2") +
                                   command.count("--lum1") + command.count("--lum2") +
                                   command.count("--inclination") + command.count("--points") >
                               0;
    if (!args.params.empty() && windows_given) {
        throw CLI::ValidationError("--params", "give either the windows' eight or --params");
    }
    const bool model_given = command.count("--ld") + command.count("--exposure") +
                                 command.count("--supersample") + command.count("--harmonics") >
                             0;
    if (model_given && args.params.empty()) {
        throw CLI::ValidationError("--ld, --exposure, --supersample, --harmonics",
                                   "they go with --params; the windows' eight give the windows' "
                                   "curve");
    }
    const model_setup setup = model_setup_make(args.model, std::nullopt);
    std::string text;
    if (args.params.empty() && args.at.empty()) {
        text = windows_curve(args.windows);
    } else {
        param_values p{};
        std::vector<double> harmonic;
        if (!args.params.empty()) {
            model_params given =
                model_params_option(args.params, "--params", setup.law, setup.harmonics);
            p = given.values;
            harmonic = std::move(given.harmonic);
        } else {
            const curve_params& w = args.windows;
            if (!(w.radius1 + w.radius2 < 1.0)) {
                throw input_error("--at: radius1 + radius2 must be below 1, so that the curve is "
                                  "normalised out of eclipse");
            }
            if (!(w.lum1 >= 0.0 && w.lum2 >= 0.0 && w.lum1 + w.lum2 > 0.0)) {
                throw input_error("--at: the luminosities must not be negative, nor both 0");
            }
            p = param_defaults(limb_law::uniform);
            // divided by the larger first, so that their sum cannot overflow
            const double larger = std::max(w.lum1, w.lum2);
            const double l1 = w.lum1 / larger;
            const double l2 = w.lum2 / larger;
            const param_values windows = {w.radius1,     w.radius2, l1 / (l1 + l2),
                                          w.inclination, 0.0,       1.0};
            std::copy(windows.begin(), windows.begin() + windows_param_count, p.begin());
        }
        std::vector<double> phases;
        if (!args.at.empty()) {
            phases = observations_from_intensity_file(args.at).phase;
        } else {
            for (int i = 0; i < args.samples; ++i) {
                phases.push_back(static_cast<double>(i) / args.samples);
            }
        }
        text = model_curve_text(p, setup, harmonic, phases);
    }
    file_write_whole(args.output, text, args.force);
}

} // namespace

void curve_command_add(CLI::App& app) {
    auto args = std::make_shared<curve_args>();
    CLI::App* command = app.add_subcommand(
        "curve",
        "The model's light curve as CSV: phase (orbits), x (plot x in degrees, phase = (x + 90) "
        "/ 360), flux, intensity (normalised). With the windows' eight parameters (their defaults "
        "where not given): exactly the windows' positions, fluxes and normalisation by the "
        "brightest point. With --params, or with --at: the fit's model, normalised out of "
        "eclipse.");
    curve_params& w = args->windows;
    command->add_option("--mass1", w.mass1, "Mass of star1 (above 0; the curve does not change)")
        ->check(positive_number())
        ->capture_default_str();
    command->add_option("--mass2", w.mass2, "Mass of star2 (above 0; the curve does not change)")
        ->check(positive_number())
        ->capture_default_str();
    command->add_option("--radius1", w.radius1, "Radius of star1, separations")
        ->check(positive_number())
        ->capture_default_str();
    command->add_option("--radius2", w.radius2, "Radius of star2, separations")
        ->check(positive_number())
        ->capture_default_str();
    command->add_option("--lum1", w.lum1, "Luminosity of star1")
        ->check(finite_number())
        ->capture_default_str();
    command->add_option("--lum2", w.lum2, "Luminosity of star2")
        ->check(finite_number())
        ->capture_default_str();
    command->add_option("--inclination", w.inclination, "Inclination, degrees (90: edge-on)")
        ->check(finite_number())
        ->capture_default_str();
    command->add_option("--points", w.points, "Positions per orbit, as in the windows")
        ->check(CLI::Range(1.0, 360.999999))
        ->capture_default_str();
    command
        ->add_option("--params", args->params,
                     "The fit's parameters instead: radius1=R, radius2=R, fraction=F, "
                     "inclination=I, and the others if not their defaults (shift 0, scale 1, "
                     "the law's coefficients, e_cos_w 0, e_sin_w 0, l3 0; repeatable, or "
                     "comma-separated; plain numbers are taken in the order of `fit`'s list). "
                     "With --ld, --exposure (in orbits) and --harmonics K, whose coefficients "
                     "a1, b1, ..., aK, bK (0 unless given) come by name or as plain numbers "
                     "after l3, as in fit's batch CSV")
        ->type_name("NAME=VALUE")
        ->check(model_params_text_check("--params"))
        ->allow_extra_args(false);
    model_options_add(*command, args->model);
    command->add_option("--at", args->at,
                        "Compute at the phases of this intensity data file instead (at most "
                        "1001 records, as the windows read)");
    command
        ->add_option("--samples", args->samples, "Evenly spaced phases for --params without --at")
        ->check(CLI::Range(2, 1000000))
        ->capture_default_str();
    command->add_option("-o,--output", args->output, "Output file ('-': standard output)")
        ->capture_default_str();
    command->add_flag("--force", args->force, "Overwrite an existing output file");
    command->callback([args, command] { curve_run(*args, *command); });
}

} // namespace dorvane::lab
