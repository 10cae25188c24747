// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lab/fit/light_curve_fit.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::lab {

// The outcome for one file of a batch: a fit, or why there is none.
struct batch_entry {
    std::string file;
    std::optional<fit_result> fit;
    std::string error;
};

using observations_reader = std::function<observations(const std::string& file)>;

// Fits every file on `threads` threads (0: one per core), reading each with `read` (by default
// as an intensity data file). A file that cannot be read or fitted gets its error and does not
// stop the others. The entries keep the order of files.
std::vector<batch_entry> batch_fit(const std::vector<std::string>& files,
                                   const fit_options& options, unsigned threads = 0,
                                   const observations_reader& read = {});

// The files of shard k of n: every n-th file, starting from the k-th.
std::vector<std::string> shard_select(const std::vector<std::string>& files, int k, int n);

} // namespace dorvane::lab
