// SPDX-License-Identifier: GPL-3.0-or-later
// The fold: normalised on the level outside the eclipses, written as an intensity data file
// that the windows' reader takes as it is.
#include "data/intensity_file.h"
#include "lab/fit/eclipse_model.h"
#include "lab/fold/fold.h"
#include "lab/input_error.h"
#include "lab/output/file_output.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

using namespace dorvane;
using namespace dorvane::lab;

namespace {

constexpr double epoch = 1326.1234;

TEST(Fold, SatelliteSeriesRoundTripsThroughTheReader) {
    const time_series series = test::satellite_series();
    const double found = primary_minimum_epoch(series, test::satellite_period);
    const double off = std::remainder(found - epoch, test::satellite_period);
    EXPECT_LT(std::abs(off), 1e-4) << found;

    const folded_series folded = fold_series(series, test::satellite_period, epoch);
    const std::vector<phase_point> points = fold_points(folded, 1000);
    ASSERT_LE(points.size(), 1000u);
    ASSERT_GE(points.size(), 950u); // the gap leaves no phase empty at this period

    // the model's levels: 0.25 out of eclipse, 0.075 with star1 hidden, 0.223 with star2 behind
    const auto near_phase = [&](double phase) {
        return std::min_element(points.begin(), points.end(),
                                [&](auto& a, auto& b) {
                                    return std::abs(a.phase - phase) < std::abs(b.phase - phase);
                                })
            ->intensity;
    };
    EXPECT_NEAR(near_phase(0.0), 0.075 / 0.25, 2e-3);
    EXPECT_NEAR(near_phase(0.5), (0.25 - 0.3 * 0.36 / 4) / 0.25, 2e-3);
    EXPECT_NEAR(near_phase(0.25), 1.0, 2e-3);
    EXPECT_NEAR(folded.reference, 0.25, 5e-5);

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("dorvane_fold_" + std::to_string(getpid()) + ".txt"))
                                 .string();
    std::filesystem::remove(path);
    file_write_whole(path, intensity_file_text(points), false);
    observed_table table;
    const read_result read = intensity_file_read(path, table);
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(static_cast<std::size_t>(table.data_count), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(table.intensity_data[i][0], phase_to_x(points[i].phase)) << i;
        EXPECT_NEAR(table.intensity_data[i][1], 100.0 * (1.1 - points[i].intensity), 1e-4) << i;
    }
    // phase 0, the primary minimum, lands at x = 270
    EXPECT_EQ(table.intensity_data[0][0], 270.0);

    // never over an existing file unless forced, and nothing left beside it
    EXPECT_THROW(file_write_whole(path, "0,1\n", false), input_error);
    file_write_whole(path, "0,1\n", true);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0,1\n");
    std::filesystem::remove(path);
    const std::string leftover = "." + std::filesystem::path(path).filename().string();
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(leftover, 0), 0u) << entry.path();
    }
}

// The primary minimum when the light between the eclipses varies, so that its slope runs
// across the eclipse: the centre of the eclipse, not of the light lost below a level, within
// three times the error it quotes.
TEST(Fold, PrimaryMinimumOnASlopingBaseline) {
    constexpr double period = 2.5;
    constexpr double truth = 10.3;
    param_values star = param_defaults(limb_law::uniform);
    star[p_radius1] = 0.1;
    star[p_radius2] = 0.08;
    star[p_fraction] = 0.7;
    star[p_inclination] = 89.0;
    model_setup setup;
    setup.harmonics = 1;
    struct light_case {
        std::vector<double> harmonic; // a1, b1
        double offset;                // added to every flux: differences from a reference
    };
    const std::vector<light_case> cases = {{{0.0, 0.0}, 0.0},
                                           {{-0.002, 0.004}, 0.0},
                                           {{0.003, -0.006}, 0.0},
                                           {{0.0, 0.01}, 0.0},
                                           {{0.0, 0.0}, -2.0}};
    for (const light_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a1 " << c.harmonic[0] << ", b1 " << c.harmonic[1]
                                        << ", offset " << c.offset);
        std::mt19937 random(5);
        std::normal_distribution<double> noise(0.0, 3e-4);
        time_series series;
        for (int i = 0; i < 20000; ++i) {
            const double t = 0.0050123 * i;
            series.time.push_back(t);
            series.flux.push_back(
                model_value(star, setup, c.harmonic, fold_phase(t, period, truth)) + c.offset +
                noise(random));
        }
        const primary_minimum found = primary_minimum_find(series, period);
        const double off = std::remainder(found.epoch - truth, period);
        EXPECT_LE(std::abs(off), 3.0 * found.error) << found.epoch << " +/- " << found.error;
        // and that error is the scatter's, not a width that would hold any answer
        EXPECT_LT(found.error, 3e-5);
    }
}

TEST(Fold, BinsAndTheBrightestPoint) {
    // 40 points over two cycles: bins without a point are left out
    time_series series;
    for (int i = 0; i < 40; ++i) {
        series.time.push_back(i * 0.05);
        series.flux.push_back(i == 7 ? 3.0 : 2.0);
    }
    const folded_series by_max = fold_series(series, 1.0, 0.0, fold_norm::max);
    EXPECT_EQ(by_max.reference, 3.0);
    const std::vector<phase_point> binned = fold_points(by_max, 1001);
    EXPECT_EQ(binned.size(), 20u);
    EXPECT_TRUE(std::is_sorted(binned.begin(), binned.end(),
                               [](auto& a, auto& b) { return a.phase < b.phase; }));
    // phase 0.35 holds the bright point and its twin one cycle later
    EXPECT_NEAR(binned[7].phase, 0.35, 1e-12);
    EXPECT_NEAR(binned[7].intensity, (1.0 + 2.0 / 3.0) / 2, 1e-12);
    EXPECT_EQ(fold_points(by_max, 0).size(), 40u);
    EXPECT_THROW(fold_series(series, 0.0, 0.0), input_error);
}

// Everything the fold writes, the windows' reader takes: a bin of intensities near the largest
// double averages without overflow, an intensity the windows can still place is written and
// read back, and one they cannot place is refused rather than written.
TEST(Fold, WritesOnlyWhatTheWindowsRead) {
    folded_series folded;
    for (const double intensity : {1.5e308, 1.5e308, 1.7e306, 1.0}) {
        folded.phase.push_back(folded.phase.size() < 2 ? 0.1 : 0.3 + 0.2 * folded.phase.size());
        folded.intensity.push_back(intensity);
    }
    const std::vector<phase_point> binned = fold_points(folded, 10);
    ASSERT_EQ(binned.size(), 3u);
    EXPECT_EQ(binned[0].intensity, 1.5e308);
    EXPECT_THROW(intensity_file_text(binned), input_error);

    const std::vector<phase_point> placeable(binned.begin() + 1, binned.end());
    const auto path = std::filesystem::temp_directory_path() /
                      ("dorvane_fold_large_" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << intensity_file_text(placeable);
    std::vector<intensity_record> records;
    const read_result read = intensity_records_read(path.string(), records);
    std::filesystem::remove(path);
    ASSERT_TRUE(read.ok) << read.message;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].intensity, 1.7e306);
}

// A time whose phase is lost to rounding (or to infinity) is refused, never folded to phase 0
// or to NaN.
TEST(Fold, RefusesTimesWhosePhaseIsLost) {
    struct lost {
        double last_time, period, epoch;
    };
    for (const lost c : {lost{1.7e308, 2.0, 0.0}, lost{100.0, 1e-303, 0.0},
                         lost{1.7e308, 1.0, -1.7e308}, lost{3e12, 1.0, 0.0}}) {
        time_series series;
        for (int i = 0; i < 20; ++i) {
            series.time.push_back(i == 19 ? c.last_time : i * 0.1);
            series.flux.push_back(1.0);
        }
        SCOPED_TRACE(c.last_time);
        EXPECT_THROW(fold_series(series, c.period, c.epoch), input_error);
    }
}

} // namespace
