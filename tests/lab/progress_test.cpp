// SPDX-License-Identifier: GPL-3.0-or-later
// The progress line's text: items done of a total with failures, a fraction done, and the
// durations it prints.
#include "lab/cli/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace dorvane::lab;

namespace {

TEST(ProgressLine, CountsFromManyThreadsAndSaysWhatIsLeft) {
    progress_line line("survey", 1000, "files", false);
    std::vector<std::jthread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                line.advance(1, k % 10 == 0 ? 1 : 0);
            }
        });
    }
    workers.clear();
    const std::string text = line.text();
    EXPECT_EQ(text.rfind("survey: 400/1000 files, 40 failed", 0), 0u) << text;

    progress_line search("period", 0, "", false);
    search.fraction(0.375);
    EXPECT_EQ(search.text().rfind("period: 37 % done", 0), 0u) << search.text();
    search.fraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(search.text().rfind("period: 0 % done", 0), 0u) << search.text();
}

TEST(ProgressLine, DurationsTable) {
    struct row {
        double seconds;
        const char* text;
    };
    for (const row& r :
         {row{0.4, "0s"}, row{59.6, "1m00s"}, row{185.0, "3m05s"}, row{3725.0, "1h02m"},
          row{1e9, ">99h"}, row{-1.0, "?"}, row{std::numeric_limits<double>::infinity(), "?"}}) {
        EXPECT_EQ(progress_duration(r.seconds), r.text) << r.seconds;
    }
}

} // namespace
