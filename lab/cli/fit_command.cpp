// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/fit_command.h"

#include "lab/cli/fit_inputs.h"
#include "lab/cli/fit_report.h"
#include "lab/cli/output_options.h"
#include "lab/fit/batch.h"
#include "lab/fit/series_fit.h"
#include "lab/fold/fold.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"
#include "lab/output/standard_output.h"

#include "data/module1.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

namespace dorvane::lab {

namespace {

struct fit_args {
    std::vector<std::string> files;
    std::string from;
    std::string shard;
    fit_setup setup;
    series_fold fold;
    bool json = false;
    std::string residuals;
    std::string write_data;
    bool force = false;
    unsigned threads = 0;
};

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Each line of a list file names one file; blank lines and lines starting with # are skipped.
std::vector<std::string> list_read(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw input_error("cannot read the list of files \"" + path + "\"");
    }
    std::vector<std::string> files;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (files.empty() && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3); // a byte-order mark, as editors on Windows write
        }
        if (!line.empty() && line.front() != '#') {
            files.push_back(line);
        }
    }
    return files;
}

// The fitted trend at each point: 1 without one.
double trend_of(const observations& data, const fit_result& fit, std::size_t i) {
    return data.time.size() == data.size() ? trend_at(fit.trend, data.time[i]) : 1.0;
}

std::string residuals_csv(const observations& data, const fit_result& fit) {
    std::vector<double> harmonic;
    for (const param_result& h : fit.harmonic) {
        harmonic.push_back(h.value);
    }
    const model_curve curve(fit.values, fit.model, harmonic);
    std::string text = "phase,data,model,residual\n";
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double model = curve.value(data.phase[i]) * trend_of(data, fit, i);
        text += number(data.phase[i]) + "," + number(data.intensity[i]) + "," + number(model) +
                "," + number(data.intensity[i] - model) + "\n";
    }
    return text;
}

// The data as the windows can show them against the fitted curve: phases moved by the shift,
// intensities divided by the scale (and by the trend in time, when fitted), in the intensity
// data file's format (averaged into 1000 phase bins when there are more points than such a
// file holds).
std::string windows_data(const observations& data, const fit_result& fit) {
    const param_values& values = fit.values;
    folded_series shifted;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const double phase = data.phase[i] - values[p_shift];
        shifted.phase.push_back(phase - std::floor(phase));
        shifted.intensity.push_back(data.intensity[i] / (values[p_scale] * trend_of(data, fit, i)));
    }
    const int bins = data.size() > static_cast<std::size_t>(intensity_rows) ? 1000 : 0;
    if (bins) {
        std::cerr << "dorvane-lab: " << data.size()
                  << " points are more than the 1001 an intensity data file holds; "
                     "--write-data averages them into 1000 phase bins.\n";
    }
    const std::vector<phase_point> points = fold_points(shifted, bins);
    intensity_points_check(points);
    std::string text;
    for (const phase_point& p : points) {
        text += number(p.phase) + ", " + number(p.intensity) + "\n";
    }
    return text;
}

void fit_one(const fit_args& args, const std::string& file) {
    const fit_options options = fit_options_make(args.setup, args.fold.period);
    // The report goes to standard output; every output is opened before the fit's work.
    outputs_distinct(
        {{"the report", "-"}, {"--residuals", args.residuals}, {"--write-data", args.write_data}});
    std::optional<output_file> residuals;
    std::optional<output_file> written_data;
    if (!args.residuals.empty()) {
        residuals.emplace(args.residuals, args.force);
    }
    if (!args.write_data.empty()) {
        written_data.emplace(args.write_data, args.force);
    }
    const fit_input input = fit_input_read(file, args.fold);
    const observations& data = input.data;
    fit_result fit;
    try {
        // a time series may be long: binned in time for the fit, as short as its eclipses allow
        fit = input.fold ? light_curve_fit_series(data, options) : light_curve_fit(data, options);
    } catch (const input_error& e) {
        throw input_error(file + ": " + e.what());
    }
    const auto& fold = input.fold;
    stdout_write(args.json ? fit_json(file, fit, fold) : fit_text(file, fit, fold));
    if (residuals) {
        residuals->write(residuals_csv(data, fit));
        residuals->commit();
    }
    if (written_data) {
        written_data->write(windows_data(data, fit));
        written_data->commit();
    }
}

void fit_many(const fit_args& args, const std::vector<std::string>& files) {
    if (!args.residuals.empty() || !args.write_data.empty() || args.json) {
        throw CLI::ValidationError("--residuals, --write-data and --json",
                                   "they go with one file; many files give one CSV row each");
    }
    const fit_options options = fit_options_make(args.setup, args.fold.period);
    observations_reader read;
    if (args.fold.period) {
        read = [&](const std::string& file) { return fit_input_read(file, args.fold).data; };
    }
    const std::vector<batch_entry> entries = batch_fit(files, options, args.threads, read);
    std::size_t failed = 0;
    std::size_t rows = 0;
    try {
        stdout_write(batch_csv_header(options.model.harmonics) + "\n");
        for (const batch_entry& entry : entries) {
            stdout_write(batch_csv_row(entry, options.model.harmonics) + "\n");
            ++rows;
            if (!entry.fit) {
                ++failed;
                std::cerr << "dorvane-lab: " << entry.file << ": " << entry.error << "\n";
            }
        }
    } catch (const input_error& e) {
        throw input_error(std::string(e.what()) + " " + std::to_string(rows) + " of " +
                          std::to_string(entries.size()) + " rows were written whole.");
    }
    if (failed > 0) {
        throw input_error(std::to_string(failed) + " of " + std::to_string(entries.size()) +
                          " files could not be fitted");
    }
}

void fit_run(const fit_args& args) {
    std::vector<std::string> files = args.files;
    if (!args.from.empty()) {
        const std::vector<std::string> listed = list_read(args.from);
        files.insert(files.end(), listed.begin(), listed.end());
    }
    if (files.empty()) {
        throw CLI::ValidationError("DATA", "name at least one file, or a list with --from");
    }
    if (!args.shard.empty()) {
        const std::size_t slash = args.shard.find('/');
        const int k = std::stoi(args.shard.substr(0, slash));
        const int n = std::stoi(args.shard.substr(slash + 1));
        files = shard_select(files, k, n);
        if (files.empty()) {
            std::cerr << "dorvane-lab: shard " << args.shard << " has no files.\n";
            std::cout << batch_csv_header(args.setup.model.harmonics) << "\n";
            return;
        }
    }
    std::cerr << "dorvane-lab: the masses do not change this model's light curve (the separation "
                 "is the unit of size and the orbit of time): they are neither fitted nor "
                 "needed.\n";
    const bool batch = files.size() > 1 || !args.from.empty() || !args.shard.empty();
    if (batch) {
        fit_many(args, files);
    } else {
        fit_one(args, files.front());
    }
}

// "K/N" with 0 <= K < N.
std::string shard_check(std::string& text) {
    const std::size_t slash = text.find('/');
    int k = -1;
    int n = 0;
    try {
        std::size_t used_k = 0;
        std::size_t used_n = 0;
        k = std::stoi(text.substr(0, slash), &used_k);
        n = std::stoi(text.substr(slash + 1), &used_n);
        if (slash == std::string::npos || used_k != slash || used_n != text.size() - slash - 1) {
            k = -1;
        }
    } catch (const std::exception&) {
        k = -1;
    }
    if (k < 0 || n < 1 || k >= n) {
        return "expected K/N with 0 <= K < N, such as 3/100";
    }
    return {};
}

} // namespace

void fit_command_add(CLI::App& app) {
    auto args = std::make_shared<fit_args>();
    CLI::App* command = app.add_subcommand(
        "fit",
        "Fit the model to observed points: radius1, radius2 (separations), fraction (star1's "
        "share of the light, lum1 / (lum1 + lum2)), inclination (degrees), shift (orbits by "
        "which the data lag the model) and scale (the data's intensity of both whole disks), "
        "each with its 1-sigma uncertainty, chi2/dof and the RMS of the residuals, and the texts "
        "to type into the windows. Several files (or --from, --shard) give one CSV row per file: "
        "file, each value and its _sigma (with --harmonics K then a1, a1_sigma, b1, b1_sigma, ... "
        "to bK_sigma), chi2_per_dof, rms, points, status (ok, alternatives: N when N other "
        "solutions fit almost as well, or not converged).");
    command->add_option("DATA", args->files,
                        "Intensity data files ('phase, intensity' lines, any number of them), or "
                        "time series with "
                        "--period and --epoch");
    command->add_option("--from", args->from, "A file listing the files to fit, one per line")
        ->check(CLI::ExistingFile);
    command
        ->add_option("--shard", args->shard,
                     "Fit only every N-th file from the K-th (K from 0): one job of an array")
        ->type_name("K/N")
        ->check(CLI::Validator(shard_check, "K/N"));
    fit_setup_options_add(*command, args->setup);
    series_fold_options_add(*command, args->fold);
    command->add_flag("--json", args->json, "Print the result as JSON");
    command->add_option("--residuals", args->residuals,
                        "Write phase,data,model,residual as CSV to this file");
    command->add_option("--write-data", args->write_data,
                        "Write the data shifted by the fitted phase and divided by the fitted "
                        "scale, as an intensity data file for the windows (more than 1001 points "
                        "are averaged into 1000 phase bins)");
    command->add_flag("--force", args->force, "Overwrite existing output files");
    command
        ->add_option("--threads", args->threads, "Fits at once in a batch (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    command->callback([args] { fit_run(*args); });
}

} // namespace dorvane::lab
