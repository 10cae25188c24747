// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace dorvane::lab {

// Writes text to path whole or not at all: into a temporary file beside it, then renamed over.
// "-" writes to standard output. An existing file is refused unless force. Throws input_error.
void file_write_whole(const std::string& path, const std::string& text, bool force);

} // namespace dorvane::lab
