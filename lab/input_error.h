// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace dorvane::lab {

// A file or value the user gave cannot be used. The message says which file, which line or
// row, and why; the program exits with status 1.
class input_error : public std::runtime_error {
public:
    explicit input_error(const std::string& message);
};

} // namespace dorvane::lab
