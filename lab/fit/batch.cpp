// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/fit/batch.h"

#include "lab/input_error.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace dorvane::lab {

std::vector<batch_entry> batch_fit(const std::vector<std::string>& files,
                                   const fit_options& options, unsigned threads,
                                   const observations_reader& read) {
    std::vector<batch_entry> entries(files.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            batch_entry& entry = entries[i];
            entry.file = files[i];
            try {
                entry.fit = light_curve_fit(
                    read ? read(files[i]) : observations_from_intensity_table(files[i]), options);
            } catch (const std::exception& e) {
                entry.error = e.what();
            }
        }
    };
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, files.size()));
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(work);
    }
    work();
    return entries;
}

std::vector<std::string> shard_select(const std::vector<std::string>& files, int k, int n) {
    std::vector<std::string> out;
    for (std::size_t i = static_cast<std::size_t>(k); i < files.size();
         i += static_cast<std::size_t>(n)) {
        out.push_back(files[i]);
    }
    return out;
}

} // namespace dorvane::lab
