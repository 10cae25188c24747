// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/input_error.h"

namespace dorvane::lab {

input_error::input_error(const std::string& message) : std::runtime_error(message) {}

} // namespace dorvane::lab
