// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/output_options.h"

#include "lab/output/file_output.h"

#include <CLI/CLI.hpp>

namespace dorvane::lab {

void outputs_distinct(const std::vector<std::pair<std::string, std::string>>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const auto& [option_a, a] = outputs[i];
            const auto& [option_b, b] = outputs[j];
            if (!a.empty() && !b.empty() && output_same_file(a, b)) {
                const std::string where = a == "-" ? "standard output" : "the same file";
                throw CLI::ValidationError(option_a + " and " + option_b,
                                           "both write to " + where + " ('" + b + "')");
            }
        }
    }
}

} // namespace dorvane::lab
