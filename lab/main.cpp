// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/commands.h"
#include "lab/cli/exit_status.h"
#include "lab/input_error.h"
#include "lab/output/standard_output.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

int run(int argc, char** argv) {
    using namespace dorvane::lab;
    CLI::App app{"dorvane-lab: from observations of an eclipsing binary to a period, a folded "
                 "intensity data file, a fit and a figure.",
                 "dorvane-lab"};
    app.set_version_flag("--version", "dorvane-lab " DORVANE_VERSION);
    commands_add(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints help, the version or the usage error; its own codes start at 100.
        return app.exit(e) == 0 ? exit_done : exit_usage;
    } catch (const input_error& e) {
        std::cerr << "dorvane-lab: " << e.what() << '\n';
        return exit_bad_input;
    }
    return exit_done;
}

int run_caught(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Anything else (a full disk, memory) still ends with a message rather than an abort.
        std::fprintf(stderr, "dorvane-lab: %s\n", e.what());
    } catch (...) {
        std::fputs("dorvane-lab: an unexpected error\n", stderr);
    }
    return dorvane::lab::exit_bad_input;
}

} // namespace

int main(int argc, char** argv) {
    dorvane::lab::standard_streams_guard();
    int status = run_caught(argc, argv);
    // Results (and --help) that did not reach standard output are a failure, not a success.
    // A failure already reported says enough.
    const std::string lost = dorvane::lab::stdout_close();
    if (!lost.empty() && status == dorvane::lab::exit_done) {
        std::fprintf(stderr, "dorvane-lab: %s\n", lost.c_str());
        status = dorvane::lab::exit_bad_input;
    }
    return status;
}
