// SPDX-License-Identifier: GPL-3.0-or-later
// The time-series reader: text tables in their layouts, FITS tables written here with CFITSIO.
#include "lab/input_error.h"
#include "lab/series/time_series.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace dorvane::lab;

namespace {

// Ten rows of time, flux, error after the given head; each case adds its own rows.
std::string rows(const std::string& separator, int count = 10) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(100 + i) + separator + std::to_string(1.0 + 0.01 * i) + separator +
                "0.002\n";
    }
    return text;
}

struct reader_case {
    const char* name;
    std::string text;
    std::function<void(series_options&)> set;
    std::size_t count; // usable rows
    double first_time; // the first kept row
    double first_flux;
    bool has_error;
    skipped_rows skipped;
    const char* refusal; // a part of the message when the table is refused, else null
};

void expect_skipped(const skipped_rows& got, const skipped_rows& want) {
    EXPECT_EQ(got.missing, want.missing);
    EXPECT_EQ(got.bad, want.bad);
    EXPECT_EQ(got.quality, want.quality);
    EXPECT_EQ(got.filtered, want.filtered);
}

const auto none = [](series_options&) {};

TEST(TextTable, ReadsTheLayoutsAndRefusesWithLineNumbers) {
    const std::vector<reader_case> cases = {
        {"comma, header, comment",
         "# star X\nBJD,Flux,Err\n" + rows(","),
         none,
         10,
         100,
         1.0,
         true,
         {},
         nullptr},
        {"tab, no header", rows("\t"), none, 10, 100, 1.0, true, {}, nullptr},
        {"blanks, semicolon comment",
         "; blank separated\n" + rows("   "),
         none,
         10,
         100,
         1.0,
         true,
         {},
         nullptr},
        {"CRLF line ends and a byte-order mark",
         "\xEF\xBB\xBFtime,flux\r\n100,1\r\n101,1\r\n102,1\r\n103,1\r\n104,1\r\n105,1\r\n106,1\r\n"
         "107,1\r\n108,1\r\n109,1\r\n",
         none,
         10,
         100,
         1.0,
         false,
         {},
         nullptr},
        {"columns by name, any case",
         "flux,note,HJD\n" + std::string("1.5,\"a, b\",7\n") +
             [] {
                 std::string t;
                 for (int i = 0; i < 9; ++i) {
                     t += "1.0,\"quoted, with \"\"quotes\"\"\"," + std::to_string(8 + i) + "\n";
                 }
                 return t;
             }(),
         [](series_options& o) {
             o.time = "hjd";
             o.flux = "Flux";
         },
         10,
         7,
         1.5,
         false,
         {},
         nullptr},
        {"quoted field over two lines",
         "t,f,e,comment\n100,1,0.1,\"first line\n# not a comment\"\n" + rows(","),
         none,
         11,
         100,
         1.0,
         true,
         {},
         nullptr},
        {"magnitudes with a reference",
         "t,V,eV\n" + rows(","),
         [](series_options& o) {
             o.mag = "V";
             o.err = "eV";
             o.mag_ref = 1.0;
         },
         10,
         100,
         1.0,
         true,
         {},
         nullptr},
        {"missing values skipped and counted",
         "t,f,e\n" + rows(",") + "110,,0.1\n111,NaN,0.1\n112,nan,0.1\n113,--,0.1\n114,1\n",
         none,
         10,
         100,
         1.0,
         true,
         {5, 0, 0, 0},
         nullptr},
        {"text in a number column refused",
         "t,f,e\n" + rows(",") + "110,<14.5,0.1\n",
         none,
         0,
         0,
         0,
         false,
         {},
         "line 12, column 2 ('f'): '<14.5' is not a number"},
        {"text skipped with --skip-bad",
         "t,f,e\n" + rows(",") + "110,<14.5,0.1\n111,1e400,0.1\n",
         [](series_options& o) { o.skip_bad = true; },
         10,
         100,
         1.0,
         true,
         {0, 2, 0, 0},
         nullptr},
        {"--where keeps one band",
         "t,f,e,Band\n" +
             [] {
                 std::string t;
                 for (int i = 0; i < 15; ++i) {
                     t += std::to_string(100 + i) + ",1,0.01," + (i % 3 == 0 ? "B" : " V ") + "\n";
                 }
                 return t;
             }(),
         [](series_options& o) {
             o.where = {{"Band", "V"}};
         },
         10,
         101,
         1.0,
         true,
         {0, 0, 0, 5},
         nullptr},
        {"too few rows", rows(",", 9), none, 0, 0, 0, false, {}, "9 usable rows, but at least 10"},
        {"a name without a header",
         rows(","),
         [](series_options& o) { o.flux = "flux"; },
         0,
         0,
         0,
         false,
         {},
         "no header line"},
        {"a column beyond the table",
         "t,f\n" + rows(","),
         [](series_options& o) { o.flux = "5"; },
         0,
         0,
         0,
         false,
         {},
         "--flux 5: the table has 2"},
        {"an unknown name",
         "t,f,e\n" + rows(","),
         [](series_options& o) { o.time = "JD"; },
         0,
         0,
         0,
         false,
         {},
         "--time JD: no such column; the header names 't', 'f', 'e'"},
        {"binary junk", std::string("\x01\x02\0\x03", 4), none, 0, 0, 0, false, {}, "binary data"},
        {"empty", "", none, 0, 0, 0, false, {}, "no rows"},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.name);
        series_options options;
        c.set(options);
        if (c.refusal) {
            try {
                text_table_read(c.text, "obs.csv", options);
                ADD_FAILURE() << "accepted";
            } catch (const input_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
                EXPECT_EQ(std::string(e.what()).rfind("obs.csv: ", 0), 0u) << e.what();
            }
            continue;
        }
        const time_series s = text_table_read(c.text, "obs.csv", options);
        ASSERT_EQ(s.time.size(), c.count);
        ASSERT_EQ(s.flux.size(), c.count);
        EXPECT_EQ(s.time.front(), c.first_time);
        EXPECT_NEAR(s.flux.front(), c.first_flux, 1e-12);
        EXPECT_EQ(s.error.size(), c.has_error ? c.count : 0u);
        expect_skipped(s.skipped, c.skipped);
    }
}

TEST(TextTable, MagnitudesBecomeFluxes) {
    std::string text = "t,V,eV\n";
    for (int i = 0; i < 10; ++i) {
        text += std::to_string(i) + "," + (i == 0 ? "12.5" : "10") + ",0.01\n";
    }
    series_options options;
    options.mag = "V";
    options.err = "3";
    const time_series s = text_table_read(text, "v.csv", options);
    // the median magnitude (10) has flux 1; 2.5 magnitudes fainter is a tenth
    EXPECT_NEAR(s.flux[1], 1.0, 1e-12);
    EXPECT_NEAR(s.flux[0], 0.1, 1e-12);
    EXPECT_NEAR(s.error[1], 0.4 * std::log(10.0) * 0.01, 1e-12);
}

// A FITS light-curve file as missions write them: a primary array, then the table.
class FitsTable : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("dorvane_lab_test_" + std::to_string(::getpid()) + "[1].fits"))
                    .string();
        std::filesystem::remove(path_);
        fitsfile* f = nullptr;
        int status = 0;
        fits_create_diskfile(&f, path_.c_str(), &status);
        fits_create_img(f, 8, 0, nullptr, &status);
        char* names[] = {const_cast<char*>("TIME"),        const_cast<char*>("SAP_FLUX"),
                         const_cast<char*>("PDCSAP_FLUX"), const_cast<char*>("PDCSAP_FLUX_ERR"),
                         const_cast<char*>("QUALITY"),     const_cast<char*>("CAMERA")};
        char* forms[] = {const_cast<char*>("D"), const_cast<char*>("E"), const_cast<char*>("E"),
                         const_cast<char*>("E"), const_cast<char*>("J"), const_cast<char*>("2A")};
        fits_create_tbl(f, BINARY_TBL, 0, 6, names, forms, nullptr, "LIGHTCURVE", &status);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> time, sap, pdc, err;
        std::vector<int> quality;
        std::vector<std::string> camera;
        for (int i = 0; i < 16; ++i) {
            time.push_back(1325.0 + i * 0.01);
            sap.push_back(900.0 + i);
            pdc.push_back(i == 3 ? nan : 1000.0 + i);
            err.push_back(0.5);
            quality.push_back(i == 5 || i == 6 ? 128 : 0);
            camera.push_back(i < 12 ? "c1" : "c2");
        }
        std::vector<char*> camera_text;
        for (std::string& c : camera) {
            camera_text.push_back(c.data());
        }
        fits_write_col(f, TDOUBLE, 1, 1, 1, 16, time.data(), &status);
        fits_write_col(f, TDOUBLE, 2, 1, 1, 16, sap.data(), &status);
        fits_write_col(f, TDOUBLE, 3, 1, 1, 16, pdc.data(), &status);
        fits_write_col(f, TDOUBLE, 4, 1, 1, 16, err.data(), &status);
        fits_write_col(f, TINT, 5, 1, 1, 16, quality.data(), &status);
        fits_write_col(f, TSTRING, 6, 1, 1, 16, camera_text.data(), &status);
        fits_create_img(f, 16, 0, nullptr, &status);
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string path_;
};

TEST_F(FitsTable, ReadsTheMissionColumnsAndDropsFlaggedRows) {
    const time_series s = time_series_read(path_, {});
    // 16 rows, one NaN flux, two with QUALITY set
    ASSERT_EQ(s.time.size(), 13u);
    EXPECT_EQ(s.flux.front(), 1000.0);
    EXPECT_EQ(s.error.size(), 13u);
    expect_skipped(s.skipped, {1, 0, 2, 0});

    series_options sap;
    sap.flux = "sap_flux";
    sap.where = {{"CAMERA", "c1"}};
    const time_series c1 = time_series_read(path_, sap);
    EXPECT_EQ(c1.time.size(), 10u); // 12 rows of c1 less two flagged
    EXPECT_EQ(c1.flux[3], 903.0);
    EXPECT_TRUE(c1.error.empty());
    expect_skipped(c1.skipped, {0, 0, 2, 4});
}

TEST_F(FitsTable, RefusalsNameFileExtensionAndColumn) {
    const std::vector<std::pair<std::function<void(series_options&)>, std::string>> cases = {
        {[](series_options& o) { o.flux = "FLUX"; },
         "HDU 1 (LIGHTCURVE): --flux FLUX: no such column"},
        {[](series_options& o) { o.hdu = "APERTURE"; }, "--hdu APERTURE"},
        {[](series_options& o) { o.hdu = "2"; }, "HDU 2: this extension is not a table"},
    };
    for (const auto& [set, refusal] : cases) {
        SCOPED_TRACE(refusal);
        series_options options;
        set(options);
        try {
            time_series_read(path_, options);
            ADD_FAILURE() << "accepted";
        } catch (const input_error& e) {
            EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
        }
    }
}

} // namespace
