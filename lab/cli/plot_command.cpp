// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/plot_command.h"

#include "lab/cli/fit_inputs.h"
#include "lab/cli/model_params.h"
#include "lab/figure/light_curve_figure.h"
#include "lab/fit/series_fit.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace dorvane::lab {

namespace {

struct plot_args {
    std::string data;
    std::string output;
    bool fit = false;
    std::vector<std::string> params;
    fit_setup setup;
    series_fold fold;
    std::string title;
    int width = 1200;
    int height = 900;
    double dpi = 150.0;
    bool force = false;
    bool no_error_bars = false;
};

void plot_run(const plot_args& args) {
    const std::string format = figure_format(args.output);
    if (format.empty()) {
        throw CLI::ValidationError("--output", "the figure's file name must end in .png, .svg "
                                               "or .pdf");
    }
    // the options first: a wrong one is a usage error, found before any work
    const fit_options options = fit_options_make(args.setup, args.fold.period);
    const std::optional<model_params> given =
        args.params.empty()
            ? std::nullopt
            : std::optional(model_params_option(args.params, "--params", options.model.law,
                                                options.model.harmonics));
    output_file out(args.output, args.force); // before the fit: a wrong name costs no work
    const fit_input input = fit_input_read(args.data, args.fold);
    figure_content content;
    content.phase = input.data.phase;
    content.intensity = input.data.intensity;
    if (!args.no_error_bars) {
        content.sigma = input.data.sigma;
    }
    content.title = args.title;
    content.width = args.width;
    content.height = args.height;
    content.dpi = args.dpi;
    if (args.fit) {
        const fit_result fit = input.fold ? light_curve_fit_series(input.data, options)
                                          : light_curve_fit(input.data, options);
        content.model = fit.values;
        content.setup = fit.model;
        for (const param_result& h : fit.harmonic) {
            content.harmonic.push_back(h.value);
        }
        // the data without the trend in time, to lie on the curve in phase
        if (fit.trend.degree >= 0 && input.data.time.size() == content.intensity.size()) {
            for (std::size_t i = 0; i < content.intensity.size(); ++i) {
                const double t = trend_at(fit.trend, input.data.time[i]);
                content.intensity[i] /= t;
                if (i < content.sigma.size()) {
                    content.sigma[i] /= t;
                }
            }
        }
        std::cerr << "dorvane-lab: fitted";
        for (int i = 0; i < param_count; ++i) {
            std::cerr << (i ? ", " : " ") << param_names[i] << " " << fit.values[i];
        }
        std::cerr << (fit.all_determined() ? "" : " (some not determined: see `fit`)") << ".\n";
    } else if (given) {
        content.setup = options.model;
        content.model = given->values;
        content.harmonic = given->harmonic;
    }
    const figure_session session;
    out.write(light_curve_figure(content).encoded(format));
    out.commit();
}

} // namespace

void plot_command_add(CLI::App& app) {
    auto args = std::make_shared<plot_args>();
    CLI::App* command = app.add_subcommand(
        "plot", "A figure for a report: the observed points, the model as a line and the "
                "residuals under it, over orbital phase. PNG, SVG or PDF by the file's extension; "
                "drawn without a display.");
    command
        ->add_option("DATA", args->data,
                     "Intensity data file (any number of records), or a time series with "
                     "--period and --epoch")
        ->required();
    command->add_option("-o,--output", args->output, "The figure: FILE.png, FILE.svg or FILE.pdf")
        ->required();
    auto* fit = command->add_flag("--fit", args->fit, "Fit the model first and draw the fit");
    command
        ->add_option("--params", args->params,
                     "Draw the model for these parameters: radius1=R, radius2=R, fraction=F, "
                     "inclination=I, and the others if not their defaults (shift 0, scale 1; "
                     "repeatable, or comma-separated; plain numbers are taken in the order of "
                     "`fit`'s list), with --ld, --exposure and --harmonics K (coefficients a1, "
                     "b1, ..., aK, bK by name or as plain numbers after l3)")
        ->type_name("NAME=VALUE")
        ->check(model_params_text_check("--params"))
        ->allow_extra_args(false)
        ->excludes(fit);
    fit_setup_options_add(*command, args->setup);
    series_fold_options_add(*command, args->fold);
    command->add_option("--title", args->title, "Title over the figure");
    command->add_option("--width", args->width, "Width in pixels")
        ->check(CLI::Range(figure_min_width, 20000))
        ->capture_default_str();
    command->add_option("--height", args->height, "Height in pixels")
        ->check(CLI::Range(figure_min_height, 20000))
        ->capture_default_str();
    command->add_flag("--no-error-bars", args->no_error_bars,
                      "Leave out the error bars drawn when the data have errors");
    command->add_option("--dpi", args->dpi, "Dots per inch: the size of text, points and lines")
        ->check(CLI::Range(30.0, 1200.0))
        ->capture_default_str();
    command->add_flag("--force", args->force, "Overwrite an existing figure");
    command->callback([args] { plot_run(*args); });
}

} // namespace dorvane::lab
