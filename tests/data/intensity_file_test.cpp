// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/intensity_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/stat.h>
#endif

namespace dorvane {
namespace {

namespace fs = std::filesystem;

struct record {
    double x;
    double y;
};

class IntensityFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / (std::string("dorvane_") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    static std::string records(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += std::to_string(i / 1000.0) + "," + std::to_string(1.0 - i / 2000.0) + "\n";
        }
        return text;
    }

    static void expect_rows(const observed_table& table, const std::vector<record>& rows) {
        ASSERT_EQ(table.data_count, static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            EXPECT_EQ(table.intensity_data[r][0], rows[r].x);
            EXPECT_NEAR(table.intensity_data[r][1], rows[r].y, 1e-12);
        }
    }

    fs::path dir_;
};

TEST_F(IntensityFileRead, ConvertsEachRecordToPlotCoordinates) {
    const std::string path = write("examples.txt", "0,1\n"
                                                   "0.25,0.5\n"
                                                   "0.5,1.1\n"
                                                   "0.75,0\n"
                                                   "1.25,1\n"
                                                   "2.25,1\n"
                                                   "-0.75,1\n"
                                                   "0.0125,1\n"
                                                   "-0.0125,1\n"
                                                   "0.5,1.2\n");
    observed_table table;
    const read_result result = intensity_file_read(path, table);
    ASSERT_TRUE(result.ok) << result.message;
    expect_rows(table, {{270, 10},
                        {0, 60},
                        {90, 0},
                        {180, 110},
                        {360, 10},
                        {360, 10},
                        {0, 10},
                        {275, 10},
                        {266, 10},
                        {90, -10}});
    EXPECT_EQ(table.intensity_data[2][1], 0.0) << "intensity 1.1 lies exactly on the top edge";
}

TEST(PhaseToX, ReducesIntoZeroTo360BothIncluded) {
    // x before the reduction -> after; the phase is chosen so that rounding gives x + 90.
    const struct {
        double x;
        double reduced;
    } cases[] = {{0, 0},     {360, 360}, {361, 1},    {720, 360}, {721, 1},
                 {-1, 359},  {-360, 0},  {-361, 359}, {-720, 0},  {1e6 + 1, 1e6 + 1 - 2777 * 360},
                 {-90, 270}, {359, 359}, {3600, 360}};
    for (const auto& c : cases) {
        SCOPED_TRACE("x = " + std::to_string(c.x));
        const double x = phase_to_x((c.x + 90) / 360);
        EXPECT_EQ(x, c.reduced);
        EXPECT_FALSE(std::signbit(x)) << "no negative zero";
    }
    // Far beyond where repeated subtraction of 360 would still move a double.
    for (const double phase : {1e300, -1e300, 1e20, -1e20, 4.5e15}) {
        SCOPED_TRACE("phase = " + std::to_string(phase));
        const double x = phase_to_x(phase);
        EXPECT_TRUE(x >= 0 && x <= 360) << x;
        EXPECT_EQ(x, std::floor(x));
    }
}

TEST_F(IntensityFileRead, AcceptsCommonLayouts) {
    const std::vector<record> two = {{0, 60}, {90, 0}};
    const struct {
        const char* name;
        std::string content;
        std::vector<record> rows;
    } cases[] = {
        {"line feeds", "0.25,0.5\n0.5,1.1\n", two},
        {"carriage return and line feed", "0.25,0.5\r\n0.5,1.1\r\n", two},
        {"no line end after the last record", "0.25,0.5\n0.5,1.1", two},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "0.25,0.5\n0.5,1.1\n",
         two},
        {"blank lines anywhere", "\n  \n0.25,0.5\n\t\r\n\n0.5,1.1\n\n \n", two},
        {"blanks around the comma", "  0.25 ,\t0.5  \n0.5 , 1.1\n", two},
        {"tab instead of the comma", "0.25\t0.5\n0.5\t1.1\n", two},
        {"blanks instead of the comma", "0.25   0.5\n0.5 1.1\n", two},
        {"plus signs", "+0.25,+0.5\n+.5,+1.1\n", two},
        {"exponents", "2.5e-1,5E-1\n5e-1,11e-1\n", two},
        {"empty file", "", {}},
        {"only blank lines", "\n \r\n\t\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observed_table table;
        table.data_count = 7;
        const read_result result = intensity_file_read(write("layout.txt", c.content), table);
        ASSERT_TRUE(result.ok) << result.message;
        expect_rows(table, c.rows);
    }
}

TEST_F(IntensityFileRead, LineLimitCountsTheLineWithoutItsEnding) {
    // A record padded with blanks to the given length, before its line end.
    const auto line = [](std::size_t length) {
        std::string text = "0.25,0.5";
        text.resize(length, ' ');
        return text;
    };
    const struct {
        const char* name;
        std::string content;
        bool ok;
    } cases[] = {
        {"4095 characters and LF", line(4095) + "\n0.5,1.1\n", true},
        {"4095 characters and CRLF", line(4095) + "\r\n0.5,1.1\r\n", true},
        {"4095 characters at the end of the file", "0.5,1.1\n" + line(4095), true},
        {"4096 characters and LF", line(4096) + "\n0.5,1.1\n", false},
        {"4096 characters and CRLF", line(4096) + "\r\n0.5,1.1\r\n", false},
        {"4096 characters at the end of the file", "0.5,1.1\r\n" + line(4096), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        observed_table table;
        const read_result result = intensity_file_read(write("long.txt", c.content), table);
        EXPECT_EQ(result.ok, c.ok) << result.message;
        if (c.ok) {
            EXPECT_EQ(table.data_count, 2);
        } else {
            EXPECT_NE(result.message.find(": longer than 4095 characters"), std::string::npos)
                << result.message;
        }
    }
}

TEST_F(IntensityFileRead, DecimalsTooSmallForADoubleReadAsTheNearestOne) {
    const std::string tiny_digits = "0." + std::string(400, '0') + "1";
    // Each reads as 0 or a subnormal, so the record lands at phase 0 and intensity 0.
    const std::string cases[] = {
        "1e-400",     "-1e-400",   "2e-324", "4e-324", "1e-310", "1e-99999999999999999999999",
        "0.000e-400", tiny_digits,
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        observed_table table;
        const read_result result =
            intensity_file_read(write("tiny.txt", text + "," + text + "\n"), table);
        ASSERT_TRUE(result.ok) << result.message;
        expect_rows(table, {{270, 110}});
    }
    // Too large stays refused, however many zeros come first.
    observed_table table;
    for (const char* text : {"1e309", "0.001e312", "-1e99999999999999999999999"}) {
        SCOPED_TRACE(text);
        const read_result result =
            intensity_file_read(write("huge.txt", std::string("0,") + text + "\n"), table);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("too large or too small"), std::string::npos)
            << result.message;
    }
}

TEST_F(IntensityFileRead, Holds1001RecordsAndRefusesOneMore) {
    observed_table table;
    ASSERT_TRUE(intensity_file_read(write("full.txt", records(1001)), table).ok);
    EXPECT_EQ(table.data_count, 1001);
    EXPECT_EQ(table.intensity_data[1000][0], phase_to_x(1.0));
    EXPECT_NEAR(table.intensity_data[1000][1], 100 * (1.1 - 0.5), 1e-12);

    const observed_table before = table;
    const read_result result = intensity_file_read(write("over.txt", records(1002)), table);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("line 1002: more than 1001 records"), std::string::npos)
        << result.message;
    EXPECT_EQ(table.intensity_data, before.intensity_data);
    EXPECT_EQ(table.data_count, before.data_count);
}

TEST_F(IntensityFileRead, ShorterFileLeavesOlderRowsBeyondTheCount) {
    observed_table table;
    ASSERT_TRUE(intensity_file_read(write("five.txt", records(5)), table).ok);
    const observed_table five = table;
    ASSERT_TRUE(intensity_file_read(write("three.txt", "0,1\n0.25,0.5\n0.5,1.1\n"), table).ok);
    expect_rows(table, {{270, 10}, {0, 60}, {90, 0}});
    EXPECT_EQ(table.intensity_data[3], five.intensity_data[3]);
    EXPECT_EQ(table.intensity_data[4], five.intensity_data[4]);
}

TEST_F(IntensityFileRead, RefusedFileNamesLineAndReasonAndChangesNothing) {
    const std::string good_lines = "0,1\n0.25,0.5\n";
    const struct {
        const char* name;
        std::string path; // empty: write content to a file of the row's name
        std::string content;
        std::string reason;
    } cases[] = {
        {"empty path", "", "", "the path is empty"},
        {"missing file", (dir_ / "missing.txt").string(), "", "no such file"},
        {"a directory", dir_.string(), "", "it is a folder"},
        {"a word", {}, good_lines + "abc,1\n", "line 3: 'abc' is not a number"},
        {"a word after a number", {}, good_lines + "0.5,1x\n", "line 3: '1x' is not a number"},
        {"hexadecimal", {}, "0x1,1\n", "line 1: '0x1' is not a number"},
        {"two signs", {}, "+-1,1\n", "line 1: '+-1' is not a number"},
        {"decimal comma", {}, "0,5;1\n", "line 1: '5;1' is not a number"},
        {"infinity", {}, good_lines + "\ninf,1\n", "line 4: 'inf' is not a finite number"},
        {"not a number", {}, "0,nan\n", "line 1: 'nan' is not a finite number"},
        {"beyond a double", {}, "1e999,1\n", "line 1: '1e999' is too large or too small"},
        {"phase overflows", {}, good_lines + "1e306,1\n", "line 3: the phase '1e306' is too large"},
        {"intensity overflows", {}, "0,-1e308\n", "line 1: the intensity '-1e308' is too large"},
        {"one number", {}, good_lines + "0.5\n", "line 3: only one number"},
        {"record split over two lines", {}, "0.5,\n1\n", "line 1: a number is missing"},
        {"empty first field", {}, ",1\n", "line 1: a number is missing"},
        {"three numbers", {}, "0,1,2\n", "line 1: more than two numbers"},
        {"two records on a line", {}, "0 1 0.5 1\n", "line 1: more than two numbers"},
        {"endless line", {}, std::string(5000, '0'), "line 1: longer than"},
    };
    observed_table table;
    ASSERT_TRUE(intensity_file_read(write("five.txt", records(5)), table).ok);
    const observed_table before = table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.empty() && c.reason != "the path is empty"
                                     ? write(std::string(c.name) + ".txt", c.content)
                                     : c.path;
        const read_result result = intensity_file_read(path, table);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
        EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
        EXPECT_EQ(table.intensity_data, before.intensity_data);
        EXPECT_EQ(table.data_count, before.data_count);
    }
}

#if defined(__unix__)
TEST_F(IntensityFileRead, RefusesAPipeInsteadOfWaitingForAWriter) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    observed_table table;
    const read_result result = intensity_file_read(fifo.string(), table);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("not a regular file"), std::string::npos) << result.message;
}
#endif

} // namespace
} // namespace dorvane
