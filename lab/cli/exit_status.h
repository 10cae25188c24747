// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace dorvane::lab {

// What dorvane-lab returns to the shell.
enum exit_status : int {
    exit_done = 0,      // also for --help and --version
    exit_bad_input = 1, // a message on stderr says which file, line or row, and why
    exit_usage = 2,     // wrong options or arguments
};

} // namespace dorvane::lab
