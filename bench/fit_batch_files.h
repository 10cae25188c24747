// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/lab/synthetic.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace dorvane::lab::bench {

// The fit batch's files: `count` intensity data files of the recovery case (1,001 phases,
// noise 0.002) in `folder`, each with noise of its own, from one seed so that every run and
// every tool fits the same files. Returns their paths in order.
inline std::vector<std::string> fit_batch_files_write(const std::filesystem::path& folder,
                                                      int count) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    std::mt19937_64 random(2);
    for (int f = 0; f < count; ++f) {
        const observations data = testing::synthetic(testing::truth, testing::noise, random);
        const auto path = folder / ("curve" + std::to_string(f) + ".txt");
        std::ofstream out(path);
        out.precision(17);
        for (std::size_t i = 0; i < data.size(); ++i) {
            out << data.phase[i] << ", " << data.intensity[i] << '\n';
        }
        files.push_back(path.string());
    }
    return files;
}

} // namespace dorvane::lab::bench
