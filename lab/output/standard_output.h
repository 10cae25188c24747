// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace dorvane::lab {

// Standard output, checked the way gnulib's close_stdout checks it: a full disk, a closed
// descriptor or /dev/full is an error with its reason, never a success.

// Run first in main: a standard descriptor the caller closed (>&-) is taken by /dev/null opened
// the wrong way round, so that no file of ours gets its number and writing to it still fails.
void standard_streams_guard() noexcept;

// Writes and flushes at once. Throws input_error("standard output: ...").
void stdout_write(std::string_view text);

// Run last in main: flushes and closes standard output (std::cout and stdout). Returns what went
// wrong, or an empty text when everything written to it arrived.
std::string stdout_close();

} // namespace dorvane::lab
