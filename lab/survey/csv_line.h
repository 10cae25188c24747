// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvane::lab {

// The fields of one comma-separated line, with RFC 4180 quoting undone (libcsv). A line ending
// inside quotes is an error. Throws input_error naming source.
std::vector<std::string> csv_line_fields(std::string_view line, const std::string& source);

} // namespace dorvane::lab
