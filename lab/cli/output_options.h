// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dorvane::lab {

// The outputs of one command, each as (option, name): two that end in the same file ("-" being
// standard output) are a usage error (CLI::ValidationError), since one would replace the other.
// Empty names are outputs not asked for.
void outputs_distinct(const std::vector<std::pair<std::string, std::string>>& outputs);

} // namespace dorvane::lab
