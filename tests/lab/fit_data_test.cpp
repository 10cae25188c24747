// SPDX-License-Identifier: GPL-3.0-or-later
// What the fit reads: intensity data files of any length.
#include "lab/fit/observations.h"
#include "lab/input_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace dorvane::lab {
namespace {

std::string file_with(const std::string& name, const std::string& content) {
    const auto path = std::filesystem::temp_directory_path() / ("dorvane_fit_data_" + name);
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

std::optional<observations> read_or_nothing(observations (*read)(const std::string&),
                                            const std::string& path) {
    try {
        return read(path);
    } catch (const input_error&) {
        return std::nullopt;
    }
}

// Up to the windows' limit, the fit's reader takes and refuses what the windows' reader does.
TEST(IntensityTable, ReadsAsTheWindowsDoBelowTheirLimit) {
    const std::string long_line = "0.25," + std::string(4200, '5') + "\n";
    const std::string cases[] = {
        "0.25,0.5\n0.5,1.1\n",
        "\xEF\xBB\xBF 0.25 ,\t0.5\r\n\n+.5 1.1",
        "2.5e-1,5E-1\n1e-400,-1e-400\n",
        "",
        "0.25,0.5\n0.5\n",
        "0.25,0.5,1\n",
        "0.25,\n",
        "0.25,x\n",
        "0.25,nan\n",
        "0.25,1e400\n",
        "++1,1\n",
        long_line,
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.substr(0, 40));
        const std::string path = file_with("same.txt", content);
        const auto windows = read_or_nothing(observations_from_intensity_file, path);
        const auto table = read_or_nothing(observations_from_intensity_table, path);
        ASSERT_EQ(windows.has_value(), table.has_value());
        if (windows) {
            EXPECT_EQ(windows->phase, table->phase);
            EXPECT_EQ(windows->intensity, table->intensity);
        }
    }
}

TEST(IntensityTable, TakesMoreRecordsThanTheWindowsHold) {
    std::string content;
    for (int i = 0; i < 5000; ++i) {
        content += std::to_string(i / 5000.0) + ", " + std::to_string(1.0 - i * 1e-5) + "\n";
    }
    const std::string path = file_with("long.txt", content);
    EXPECT_THROW(observations_from_intensity_file(path), input_error);
    const observations data = observations_from_intensity_table(path);
    ASSERT_EQ(data.size(), 5000u);
    EXPECT_DOUBLE_EQ(data.phase[4999], 0.9998);
    try {
        observations_from_intensity_table(file_with("bad.txt", content + "0.5,x\n"));
        FAIL() << "a bad record after the windows' limit was taken";
    } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("line 5001"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace dorvane::lab
