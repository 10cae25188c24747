// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/survey_command.h"

#include "lab/cli/fit_inputs.h"
#include "lab/cli/fit_report.h"
#include "lab/cli/option_checks.h"
#include "lab/cli/progress.h"
#include "lab/cli/series_options.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"
#include "lab/output/output_append.h"
#include "lab/period/period_search.h"
#include "lab/survey/survey_file.h"
#include "lab/survey/survey_list.h"
#include "lab/survey/survey_table.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace dorvane::lab {

namespace {

struct survey_args {
    std::string from;
    std::string shard;
    std::string output;
    std::vector<std::string> join;
    series_input series; // its path unused: the files come from the list
    double min_period = 0.0;
    double max_period = 0.0;
    fit_setup setup;
    unsigned threads = 0;
    bool resume = false;
    bool force = false;
    bool quiet = false;
};

// The columns after the batch's: the period the star was folded on.
const char* const period_columns = ",period,period_sigma,epoch,epoch_sigma,significance";

std::string survey_header(int harmonics) {
    return batch_csv_header(harmonics) + period_columns;
}

std::string number(double v, int digits) {
    if (std::isnan(v)) {
        return {};
    }
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, v);
    return text;
}

std::string survey_row(const survey_outcome& outcome, int harmonics) {
    batch_entry entry{outcome.file, outcome.fit, outcome.error};
    // one physical line per row, so that a cut row is always the last line
    std::replace(entry.error.begin(), entry.error.end(), '\n', ' ');
    std::replace(entry.error.begin(), entry.error.end(), '\r', ' ');
    // the fit's own status names its alternatives
    std::string status = outcome.no_eclipse ? "no eclipse" : batch_status(entry);
    if (outcome.fit && outcome.alternatives > 0) {
        status += "; other periods: " + std::to_string(outcome.alternatives);
    }
    return batch_csv_row(entry, status, harmonics) + "," + number(outcome.period, 12) + "," +
           number(outcome.period_sigma, 4) + "," + number(outcome.epoch, 12) + "," +
           number(outcome.epoch_sigma, 4) + "," + number(outcome.significance, 4);
}

// The CPUs this process may run on: its affinity, and within a Slurm job no more than the job
// was given on this node.
unsigned usable_cpus() {
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        cpus = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    }
    if (const char* slurm = std::getenv("SLURM_CPUS_ON_NODE")) {
        char* end = nullptr;
        const long given = std::strtol(slurm, &end, 10);
        if (end != slurm && *end == '\0' && given > 0) {
            cpus = std::min(cpus, static_cast<unsigned>(std::min(given, 4096L)));
        }
    }
    return cpus;
}

// "K/N" with 0 <= K < N.
bool shard_parse(const std::string& text, int& k, int& n) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    try {
        std::size_t used_k = 0;
        std::size_t used_n = 0;
        k = std::stoi(text.substr(0, slash), &used_k);
        n = std::stoi(text.substr(slash + 1), &used_n);
        return used_k == slash && used_n == text.size() - slash - 1 && k >= 0 && n >= 1 && k < n;
    } catch (const std::exception&) {
        return false;
    }
}

// What decides the rows, one "name=value" a line: a table is resumed only with the same.
std::string options_record(const survey_args& args) {
    const series_options& o = args.series.options;
    std::ostringstream text;
    text.precision(17);
    text << "dorvane-lab survey\n"
         << "from=" << args.from << "\nshard=" << args.shard << "\nmin=" << args.min_period
         << "\nmax=" << args.max_period << "\ntime=" << o.time << "\nflux=" << o.flux
         << "\nmag=" << o.mag << "\nmag-ref=" << o.mag_ref << "\nerr=" << o.err
         << "\nno-err=" << o.no_err << "\nhdu=" << o.hdu << "\nskip-bad=" << o.skip_bad
         << "\nmag-max=" << o.mag_max << "\nquality-mask=" << o.quality_mask
         << "\ndecimal-comma=" << o.decimal_comma;
    for (const where_condition& condition : o.where) {
        text << "\nwhere=" << where_text(condition);
    }
    for (const std::string& s : args.setup.start) {
        text << "\nstart=" << s;
    }
    for (const std::string& s : args.setup.fix) {
        text << "\nfix=" << s;
    }
    for (const std::string& s : args.setup.free) {
        text << "\nfree=" << s;
    }
    for (const std::string& s : args.setup.priors) {
        text << "\nprior=" << s;
    }
    const model_options& m = args.setup.model;
    text << "\nld=" << m.law << "\nexposure=" << m.exposure << "\nsupersample=" << m.supersample
         << "\nharmonics=" << m.harmonics;
    if (args.setup.detrend >= 0) {
        text << "\ndetrend=" << args.setup.detrend;
    }
    text << "\nloss=" << args.setup.loss << "\nloss-scale=" << args.setup.loss_scale << '\n';
    return text.str();
}

std::string options_path(const std::string& output) {
    return output + ".options";
}

void options_check(const survey_args& args) {
    const std::string path = options_path(args.output);
    std::ifstream in(path);
    if (!in) {
        throw input_error(args.output + ": --resume needs " + path +
                          ", where the survey that started the table noted its options; "
                          "--force starts the table over");
    }
    std::ostringstream recorded;
    recorded << in.rdbuf();
    const std::string now = options_record(args);
    if (recorded.str() == now) {
        return;
    }
    std::string differences;
    std::istringstream a(recorded.str());
    std::istringstream b(now);
    std::string was;
    std::string is;
    for (;;) {
        const bool more_was = static_cast<bool>(std::getline(a, was));
        const bool more_is = static_cast<bool>(std::getline(b, is));
        if (!more_was && !more_is) {
            break;
        }
        if (was != is) {
            differences += "\n  started with " + (was.empty() ? "(nothing)" : was) + ", now " +
                           (is.empty() ? "(nothing)" : is);
        }
        was.clear();
        is.clear();
    }
    throw input_error(args.output +
                      " was started with other options; --resume goes on only "
                      "with the same ones (--force starts over):" +
                      differences);
}

// Makes way for a table: an existing one is refused unless resumed or forced, and a forced one
// removed, as long as it is a plain file (never /dev/null or a pipe).
void table_open(const std::string& path, bool resuming, bool force) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
        return;
    }
    if (!fs::is_regular_file(status)) {
        throw input_error(path + ": not a plain file; a survey table must be one");
    }
    if (resuming) {
        return;
    }
    if (!force) {
        throw input_error(path + " exists: --resume goes on with it, --force starts it over");
    }
    if (!fs::remove(path, error) || error) {
        throw input_error("cannot start " + path + " over: " + error.message());
    }
}

void survey_join(const survey_args& args) {
    std::vector<std::string> listed;
    for (const survey_item& item : survey_list_read(args.from, {})) {
        listed.push_back(item.file);
    }
    // the columns are the shards' own, and the shards must agree on the options that made them
    std::vector<std::string> headers;
    for (int k = 0; k <= most_harmonics; ++k) {
        headers.push_back(survey_header(k));
    }
    std::vector<survey_options_record> records;
    for (const std::string& part : args.join) {
        std::ifstream in(options_path(part));
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            records.push_back({part, text.str()});
        }
    }
    if (const std::string differences = survey_records_differences(records); !differences.empty()) {
        throw input_error("the shards were made with other options, and their rows are not one "
                          "survey's:" +
                          differences);
    }
    const survey_join_result joined = survey_tables_join(args.join, listed, headers);
    file_write_whole(args.output, joined.text, args.force);
    for (const std::string& note : joined.notes) {
        std::cerr << "dorvane-lab: " << note << ".\n";
    }
    for (const std::string& file : joined.missing) {
        std::cerr << "dorvane-lab: missing: " << file << "\n";
    }
    for (const std::string& file : joined.doubled) {
        std::cerr << "dorvane-lab: doubled: " << file << " (its first row kept)\n";
    }
    for (const std::string& file : joined.unlisted) {
        std::cerr << "dorvane-lab: not in " << args.from << ": " << file << "\n";
    }
    if (!joined.missing.empty() || !joined.doubled.empty() || !joined.unlisted.empty()) {
        throw input_error(args.output + " does not hold every file of " + args.from +
                          " exactly once: " + std::to_string(joined.missing.size()) + " missing, " +
                          std::to_string(joined.doubled.size()) + " doubled, " +
                          std::to_string(joined.unlisted.size()) + " not in the list");
    }
    if (joined.failed > 0) {
        throw input_error(std::to_string(joined.failed) + " of " + std::to_string(listed.size()) +
                          " files have no result (see the status column of " + args.output + ")");
    }
}

void survey_run(const survey_args& args) {
    if (!args.join.empty()) {
        survey_join(args);
        return;
    }
    survey_settings defaults;
    defaults.series = args.series.options;
    defaults.min_period = args.min_period;
    defaults.max_period = args.max_period;
    std::vector<survey_item> items = survey_list_read(args.from, defaults);
    if (!args.shard.empty()) {
        int k = 0;
        int n = 1;
        shard_parse(args.shard, k, n);
        items = survey_shard(items, k, n);
    }
    // Everything but the exposure checked once here; the exposure, a time, becomes a share of
    // each star's own orbit.
    fit_options_make(args.setup, std::numeric_limits<double>::infinity());
    const survey_fit_options fit = [&args](double period) {
        return fit_options_make(args.setup, period);
    };

    // the table: started, or resumed where it stopped
    const std::string header = survey_header(args.setup.model.harmonics);
    survey_table_state state;
    const bool resuming = args.resume && std::filesystem::exists(args.output);
    if (resuming) {
        options_check(args);
        state = survey_table_resume(args.output, header);
        if (state.cut_row_dropped) {
            std::cerr << "dorvane-lab: " << args.output
                      << ": its last row was cut short and is done again.\n";
        }
    }
    table_open(args.output, resuming, args.force);
    output_append table(args.output);
    std::mutex table_mutex;
    const auto append = [&](const std::string& row) {
        const std::lock_guard lock(table_mutex);
        table.append(row + "\n");
    };
    if (!resuming) {
        file_write_whole(options_path(args.output), options_record(args), true);
    }
    if (state.empty) {
        append(header);
    }
    std::vector<const survey_item*> todo;
    for (const survey_item& item : items) {
        if (!state.done.contains(item.file)) {
            todo.push_back(&item);
        }
    }

    const unsigned threads = static_cast<unsigned>(std::max<std::size_t>(
        1, std::min<std::size_t>(args.threads ? args.threads : usable_cpus(), todo.size())));
    progress_line progress("survey", todo.size(), "files", progress_wanted(args.quiet));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    std::atomic<bool> stop{false};
    std::mutex totals_mutex;
    survey_timing cpu;
    std::exception_ptr write_error;
    const auto work = [&] {
        for (std::size_t i = next++; i < todo.size() && !stop; i = next++) {
            const survey_item& item = *todo[i];
            const survey_outcome outcome =
                survey_file(item.file, survey_item_settings(item, defaults), fit);
            const bool no_result = !outcome.fit && !outcome.no_eclipse;
            try {
                append(survey_row(outcome, args.setup.model.harmonics));
            } catch (...) {
                const std::lock_guard lock(totals_mutex);
                write_error = std::current_exception();
                stop = true;
                return;
            }
            failed += no_result ? 1 : 0;
            progress.advance(1, no_result ? 1 : 0);
            const std::lock_guard lock(totals_mutex);
            cpu.read += outcome.timing.read;
            cpu.search += outcome.timing.search;
            cpu.fit += outcome.timing.fit;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    progress.finish();
    if (write_error) {
        std::rethrow_exception(write_error);
    }
    table.close();
    if (!args.quiet) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char line[300];
        std::snprintf(line, sizeof line,
                      "dorvane-lab: survey: %zu files in %.1f s on %u threads; CPU: reading "
                      "%.1f s, searching %.1f s, fitting %.1f s\n",
                      todo.size(), wall, threads, cpu.read, cpu.search, cpu.fit);
        std::cerr << line;
    }
    const std::size_t without = failed + state.failed;
    if (without > 0) {
        throw input_error(std::to_string(without) + " of " +
                          std::to_string(todo.size() + state.done.size()) +
                          " files have no result (see the status column of " + args.output + ")");
    }
}

} // namespace

void survey_command_add(CLI::App& app) {
    auto args = std::make_shared<survey_args>();
    CLI::App* command = app.add_subcommand(
        "survey",
        "Find the period of each time series of a list, fold and fit it: one CSV row per file, "
        "the columns of fit's batch (file, each value and its _sigma, chi2_per_dof, rms, "
        "points, status) and then period, period_sigma, epoch, epoch_sigma and significance "
        "(as period gives it; empty with a period given). Status: ok, not converged, not "
        "determined: "
        "NAMES, at a bound: NAMES, alternatives: N (other solutions the fit could not reject, as "
        "fit reports them), other periods: N (periods the search could not tell from the one "
        "used; twice it, for twin stars, when one eclipse is seen), no eclipse (significance "
        "below " +
            std::string(number(default_min_significance, 6)) +
            "), or error: WHY. Each file is read with the same options, searched, folded and "
            "fitted as period, fold and fit do it. Rows are added as files finish, so --resume "
            "goes on after a kill. With --join, joins the tables of shards instead.");
    command
        ->add_option("--from", args->from,
                     "The list: one file a line, or a CSV whose header starts with 'file' and "
                     "whose other columns (period, epoch, min, max, time, flux, mag, mag-ref, "
                     "err, no-err, hdu, where, skip-bad) give a file's own values; a period "
                     "given is used instead of searched")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("-o,--output", args->output, "The table to write (CSV)")->required();
    auto* shard = command
                      ->add_option("--shard", args->shard,
                                   "Only every N-th file from the K-th (K from 0): one task of "
                                   "a job array")
                      ->type_name("K/N")
                      ->check(CLI::Validator(
                          [](std::string& text) {
                              int k = 0;
                              int n = 0;
                              return shard_parse(text, k, n)
                                         ? std::string()
                                         : std::string("expected K/N with 0 <= K < N, such as "
                                                       "3/100");
                          },
                          "K/N"));
    command
        ->add_option("--min", args->min_period,
                     "Shortest period to try (default: 0.2, about the shortest contact binaries; "
                     "shorter systems need --min)")
        ->check(positive_number());
    command
        ->add_option("--max", args->max_period,
                     "Longest period to try (default: half the time span; never more than the "
                     "time span)")
        ->check(positive_number());
    series_options_add(*command, args->series);
    command->remove_option(command->get_option("SERIES"));
    fit_setup_options_add(*command, args->setup);
    command
        ->add_option("--threads", args->threads,
                     "Files at once, one a thread (default: the CPUs this process may use, "
                     "within a Slurm job those it was given)")
        ->check(CLI::Range(1u, 1024u));
    auto* resume = command->add_flag(
        "--resume", args->resume,
        "Go on with an existing table: skip the files it has rows for (a last row cut short is "
        "done again); refused when the options differ from those the table was started with "
        "(kept in OUT.options); without a table, start one");
    command->add_flag("--force", args->force, "Start an existing table over")->excludes(resume);
    command->add_flag("--quiet,-q", args->quiet,
                      "No progress line (shown only on a terminal) and no summary");
    command
        ->add_option("--join", args->join,
                     "Join these tables of shards into the table -o names, checking that every "
                     "file of the list has exactly one row; the columns are the shards' own, and "
                     "shards made with other options than each other are refused")
        ->type_name("PART.csv ...")
        ->excludes(shard)
        ->excludes(resume);
    command->callback([args] { survey_run(*args); });
}

} // namespace dorvane::lab
