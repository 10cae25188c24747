// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace dorvane::lab {

// Option checks that refuse NaN and infinities, which CLI11's range checks let through (every
// comparison with NaN is false), and name their bounds in short numbers.

// A finite number above 0.
CLI::Validator positive_number();

// A finite number at least 0.
CLI::Validator non_negative_number();

// A finite number.
CLI::Validator finite_number();

// A time of primary minimum: a finite number, or "auto".
CLI::Validator epoch_value();

// A check by a function that throws input_error for a wrong value: its message is the
// refusal, so that a malformed value is a usage error (status 2) before any work is done.
CLI::Validator input_check(std::function<void(const std::string&)> check, std::string name);

} // namespace dorvane::lab
