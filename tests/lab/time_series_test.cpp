// SPDX-License-Identifier: GPL-3.0-or-later
// The time-series reader: text tables in their layouts, FITS tables written here with CFITSIO.
#include "lab/input_error.h"
#include "lab/series/line_source.h"
#include "lab/series/time_series.h"

#include <fitsio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dorvane::lab;

namespace {

// Ten rows of time, flux, error after the given head; each case adds its own rows.
std::string rows(const std::string& separator, int count = 10) {
    // Example: with separator "," and i = 3 this appends "103,1.030000,0.002", since
    // std::to_string prints six decimals; the error column is the same 0.002 on every row.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(100 + i) + separator + std::to_string(1.0 + 0.01 * i) + separator +
                "0.002\n";
    }
    return text;
}

// One text table, the option changes to apply to it, and what reading it must give; when refusal
// is set, only the message is checked and the remaining fields are ignored.
struct reader_case {
    const char* name;
    std::string text;
    // Applied to default-constructed options before the read.
    std::function<void(series_options&)> set;
    std::size_t count; // usable rows
    double first_time; // the first kept row
    double first_flux;
    // Whether an error column is expected, with one value per kept row; when false the error
    // vector must be empty.
    bool has_error;
    skipped_rows skipped;
    const char* refusal; // a part of the message when the table is refused, else null
};

// Compares the six counters one by one so a failure names the counter; first_bad_error is not
// compared here, so callers that care check it on their own.
void expect_skipped(const skipped_rows& got, const skipped_rows& want) {
    EXPECT_EQ(got.missing, want.missing);
    EXPECT_EQ(got.bad, want.bad);
    EXPECT_EQ(got.quality, want.quality);
    EXPECT_EQ(got.filtered, want.filtered);
    EXPECT_EQ(got.no_value, want.no_value);
    EXPECT_EQ(got.bad_error, want.bad_error);
}

// A setter that leaves the options at their defaults.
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
                 // Each of these nine rows carries a quoted note holding a comma and doubled
                 // quotes, so the HJD value lands in the third field only if quoting is honoured;
                 // their times run 8 to 16 after the first row's 7.
                 std::string t;
                 for (int i = 0; i < 9; ++i) {
                     t += "1.0,\"quoted, with \"\"quotes\"\"\"," + std::to_string(8 + i) + "\n";
                 }
                 return t;
             }(),
         [](series_options& o) {
             // The header says "HJD" and "flux", so these names only match if the lookup ignores
             // case.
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
             // The first row's magnitude is 1.0, equal to mag_ref, so the case expects its flux to
             // be exactly 1.0.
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
        {"a magnitude too bright for a flux",
         "t,V,eV\n" + rows(",") + "110,-900,0.01\n",
         [](series_options& o) { o.mag = "V"; },
         0,
         0,
         0,
         false,
         {},
         "a magnitude turns into a flux too large to use"},
        {"missing values skipped and counted",
         "t,f,e\n" + rows(",") + "110,,0.1\n111,NaN,0.1\n112,nan,0.1\n113,--,0.1\n114,1\n",
         none,
         10,
         100,
         1.0,
         true,
         {.missing = 5},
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
         {.bad = 2},
         nullptr},
        {"--where keeps one band",
         "t,f,e,Band\n" +
             [] {
                 // Rows 0, 3, 6, 9 and 12 are "B", the other ten " V " with blanks around; ten
                 // kept and five filtered, and the first kept time is 101 because row 0 is a B
                 // row, so blanks must be trimmed before comparing.
                 std::string t;
                 for (int i = 0; i < 15; ++i) {
                     t += std::to_string(100 + i) + ",1,0.01," + (i % 3 == 0 ? "B" : " V ") + "\n";
                 }
                 return t;
             }(),
         [](series_options& o) {
             // No comparison is given, and the case expects only the V rows to be kept.
             o.where = {{"Band", "V"}};
         },
         10,
         101,
         1.0,
         true,
         {.filtered = 5},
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
        // A refused table must throw input_error whose message contains the expected fragment and
        // begins with the source name given to the reader.
        if (c.refusal) {
            try {
                text_table_read(c.text, "obs.csv", options);
                ADD_FAILURE() << "accepted";
            } catch (const input_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
                // rfind with start position 0 only looks at position 0, so this is a prefix test.
                EXPECT_EQ(std::string(e.what()).rfind("obs.csv: ", 0), 0u) << e.what();
            }
            continue;
        }
        const time_series s = text_table_read(c.text, "obs.csv", options);
        // ASSERT rather than EXPECT so front() is never called on an empty vector; a failure here
        // returns from the whole test and ends the remaining cases too.
        ASSERT_EQ(s.time.size(), c.count);
        ASSERT_EQ(s.flux.size(), c.count);
        // Times are whole numbers and compared exactly; the flux goes through a parse, and for
        // magnitudes a conversion, so it gets a tolerance.
        EXPECT_EQ(s.time.front(), c.first_time);
        EXPECT_NEAR(s.flux.front(), c.first_flux, 1e-12);
        // The error column is either filled for every kept row or left empty, never partly.
        EXPECT_EQ(s.error.size(), c.has_error ? c.count : 0u);
        expect_skipped(s.skipped, c.skipped);
    }
}

// Row 0 is 12.5 and the other nine are 10, so the median magnitude is 10.
TEST(TextTable, MagnitudesBecomeFluxes) {
    std::string text = "t,V,eV\n";
    for (int i = 0; i < 10; ++i) {
        text += std::to_string(i) + "," + (i == 0 ? "12.5" : "10") + ",0.01\n";
    }
    series_options options;
    options.mag = "V";
    // The error column is picked by its position, the third, rather than by its name.
    options.err = "3";
    const time_series s = text_table_read(text, "v.csv", options);
    // the median magnitude (10) has flux 1; 2.5 magnitudes fainter is a tenth
    EXPECT_NEAR(s.flux[1], 1.0, 1e-12);
    EXPECT_NEAR(s.flux[0], 0.1, 1e-12);
    // For a flux of 10^(-0.4 m), the flux error is 0.4 ln 10 times the flux times the magnitude
    // error; with flux 1 and 0.01 that is about 0.0092103.
    EXPECT_NEAR(s.error[1], 0.4 * std::log(10.0) * 0.01, 1e-12);
}

// A FITS light-curve file as missions write them: a primary array, the table, an image. Beside
// the mission's columns, a pixel stamp (9 values a row) and a complex column; QUALITY is a
// 32-bit integer, or with bit_quality an 8-bit X column.
void fits_write(const std::string& path, bool bit_quality) {
    // CFITSIO will not create over an existing file, so any earlier copy is removed first; the
    // fixture calls this twice on one path.
    std::filesystem::remove(path);
    fitsfile* f = nullptr;
    // CFITSIO calls do nothing when status is already nonzero on entry, so one check at the end
    // covers every call.
    int status = 0;
    // The disk-file variant takes the name literally, so the "[1]" in the fixture's path is not
    // read as an extension selector.
    fits_create_diskfile(&f, path.c_str(), &status);
    // The primary HDU is an empty 8-bit image with no axes.
    fits_create_img(f, 8, 0, nullptr, &status);
    const char* names[] = {"TIME",    "SAP_FLUX", "PDCSAP_FLUX", "PDCSAP_FLUX_ERR",
                           "QUALITY", "CAMERA",   "STAMP",       "WAVE"};
    // TFORM codes: D double, E single float, J 32-bit integer, 8X eight bits, 2A two characters,
    // 9E nine floats per row, C single-precision complex.
    const char* forms[] = {"D", "E", "E", "E", bit_quality ? "8X" : "J", "2A", "9E", "C"};
    // The table starts with zero rows and grows as columns are written; the API takes char**,
    // hence the casts.
    fits_create_tbl(f, BINARY_TBL, 0, 8, const_cast<char**>(names), const_cast<char**>(forms),
                    nullptr, "LIGHTCURVE", &status);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> time, sap, pdc, err;
    std::vector<int> quality;
    std::vector<std::string> camera;
    // Sixteen rows: flux 1000 + i except NaN at row 3, SAP flux 900 + i, QUALITY 128 on rows 5 and
    // 6, camera c1 for rows 0 to 11 and c2 for rows 12 to 15.
    for (int i = 0; i < 16; ++i) {
        time.push_back(1325.0 + i * 0.01);
        sap.push_back(900.0 + i);
        pdc.push_back(i == 3 ? nan : 1000.0 + i);
        err.push_back(0.5);
        quality.push_back(i == 5 || i == 6 ? 128 : 0);
        camera.push_back(i < 12 ? "c1" : "c2");
    }
    // TSTRING writes take an array of char*; these point into the camera strings, which outlive
    // the write below.
    std::vector<char*> camera_text;
    for (std::string& c : camera) {
        camera_text.push_back(c.data());
    }
    // Values are handed over as doubles and CFITSIO converts them to each column's stored type;
    // STAMP and WAVE are never written and only serve to be refused.
    fits_write_col(f, TDOUBLE, 1, 1, 1, 16, time.data(), &status);
    fits_write_col(f, TDOUBLE, 2, 1, 1, 16, sap.data(), &status);
    fits_write_col(f, TDOUBLE, 3, 1, 1, 16, pdc.data(), &status);
    fits_write_col(f, TDOUBLE, 4, 1, 1, 16, err.data(), &status);
    if (bit_quality) {
        // 128 is the first of the eight bits
        std::vector<char> bits(16 * 8, 0);
        // Only rows 5 and 6 get the bit, the same rows the integer QUALITY flags.
        bits[5 * 8] = bits[6 * 8] = 1;
        for (long row = 1; row <= 16; ++row) {
            // Eight bits from bit 1 of each row, one row per call, taken from one char per bit.
            fits_write_col_bit(f, 5, row, 1, 8, bits.data() + (row - 1) * 8, &status);
        }
    } else {
        fits_write_col(f, TINT, 5, 1, 1, 16, quality.data(), &status);
    }
    fits_write_col(f, TSTRING, 6, 1, 1, 16, camera_text.data(), &status);
    // A third HDU, an empty 16-bit image, so the file reads image, table, image, as the refusal
    // messages list it.
    fits_create_img(f, 16, 0, nullptr, &status);
    fits_close_file(f, &status);
    // ASSERT inside a void helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(status, 0);
}

class FitsTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart; the brackets stay in the name, so a
        // successful read shows the reader took the path as it stands rather than as file plus
        // extension.
        path_ = (std::filesystem::temp_directory_path() /
                 ("dorvane_lab_test_" + std::to_string(::getpid()) + "[1].fits"))
                    .string();
        fits_write(path_, false);
    }
    // The .gz copy exists only after one test; std::filesystem::remove on a missing file returns
    // false without throwing.
    void TearDown() override {
        std::filesystem::remove(path_);
        std::filesystem::remove(path_ + ".gz");
    }

    std::string path_;
};

TEST_F(FitsTable, ReadsTheMissionColumnsAndDropsFlaggedRows) {
    // 16 rows less the NaN flux at row 3 and the two QUALITY rows leave 13.
    const time_series s = time_series_read(path_, {});
    // 16 rows, one NaN flux, two with QUALITY set
    ASSERT_EQ(s.time.size(), 13u);
    // 1000 is row 0's PDCSAP_FLUX, not the 900 of SAP_FLUX, so by default the reader takes
    // PDCSAP_FLUX and its error column.
    EXPECT_EQ(s.flux.front(), 1000.0);
    EXPECT_EQ(s.error.size(), 13u);
    expect_skipped(s.skipped, {.missing = 1, .quality = 2});

    series_options sap;
    // Lower case against the upper-case FITS name, so the lookup must ignore case.
    sap.flux = "sap_flux";
    sap.where = {{"CAMERA", "c1"}};
    const time_series c1 = time_series_read(path_, sap);
    // Row 3 is no longer missing, since SAP_FLUX has no NaN; the four c2 rows count as filtered.
    EXPECT_EQ(c1.time.size(), 10u); // 12 rows of c1 less two flagged
    // The fourth kept row is row 3, since rows 0 to 3 are all kept: 900 + 3.
    EXPECT_EQ(c1.flux[3], 903.0);
    // The file's only error column belongs to PDCSAP_FLUX, so no errors come with SAP_FLUX.
    EXPECT_TRUE(c1.error.empty());
    expect_skipped(c1.skipped, {.quality = 2, .filtered = 4});
}

TEST_F(FitsTable, RefusalsNameFileExtensionAndColumn) {
    // Each case pairs a setter with a message fragment; the first two share a setter and check two
    // parts of one message.
    const std::vector<std::pair<std::function<void(series_options&)>, std::string>> cases = {
        {[](series_options& o) { o.flux = "FLUX"; },
         "HDU 1 (LIGHTCURVE): --flux FLUX: no such column"},
        {[](series_options& o) { o.flux = "FLUX"; },
         "the table's columns are TIME, SAP_FLUX, PDCSAP_FLUX, PDCSAP_FLUX_ERR, QUALITY"},
        {[](series_options& o) { o.hdu = "APERTURE"; },
         "--hdu APERTURE: no extension has that name; the file holds HDU 0: an image, HDU 1 "
         "(LIGHTCURVE): a table, HDU 2: an image."},
        {[](series_options& o) { o.hdu = "2"; }, "HDU 2: this extension is not a table"},
        {[](series_options& o) { o.hdu = "7"; }, "--hdu 7: there is no such extension"},
        // read flattened, a vector would mix pixels of one row into the next rows
        {[](series_options& o) { o.flux = "STAMP"; },
         "column 7 (STAMP) holds 9 values per row (a vector"},
        {[](series_options& o) { o.flux = "wave"; }, "column 8 (WAVE) holds complex numbers"},
        {[](series_options& o) { o.time = "CAMERA"; }, "column 6 (CAMERA) holds text"},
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
            // Every refusal must also name the file it came from.
            EXPECT_NE(std::string(e.what()).find(path_), std::string::npos) << e.what();
        }
    }
}

// The claim of the header is checked against the file before anything is allocated for it:
// 2^29 rows of this table would take gigabytes.
TEST_F(FitsTable, RowCountBeyondTheFileIsRefusedBeforeReading) {
    // Opened for both reading and writing so the card can be patched in place.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // With zero axes, neither image HDU has an NAXIS2 card, so the first match is the table's row
    // count.
    const std::size_t card = bytes.find("NAXIS2  = ");
    ASSERT_NE(card, std::string::npos);
    // A FITS card is 80 characters and its value field begins right after "= "; the 20 characters
    // written are 11 blanks and 9 digits, so the card keeps its length and layout.
    file.seekp(static_cast<std::streamoff>(card + 10));
    // 2^29 rows of 70 bytes (8 + 4 + 4 + 4 + 4 + 2 + 36 + 8) come to about 37.6 GB, far beyond
    // this small file.
    file << "           536870912";
    // Closing flushes the patch to disk before the reader opens the file.
    file.close();
    try {
        time_series_read(path_, {});
        ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("536870912 rows"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("more than the file holds"), std::string::npos)
            << e.what();
    }
}

TEST_F(FitsTable, BitQualityAndTheMaskCompressedFileReadAlike) {
    // Same rows as before, but QUALITY is now a bit column; the counts must come out as for the
    // 32-bit integer.
    fits_write(path_, true);
    series_options options;
    const time_series flagged = time_series_read(path_, options);
    EXPECT_EQ(flagged.time.size(), 13u);
    expect_skipped(flagged.skipped, {.missing = 1, .quality = 2});
    options.quality_mask = 0x7f; // the bit set is 0x80
    // With the flagged bit masked out, only the NaN row is dropped: 16 - 1 = 15.
    EXPECT_EQ(time_series_read(path_, options).time.size(), 15u);

    // gzip-compressed, as archives hand them out
    std::ifstream in(path_, std::ios::binary);
    // The whole file is read into memory and written again through zlib.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gzFile gz = gzopen((path_ + ".gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    // gzwrite takes an unsigned length, which is ample for this small file.
    gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(gz);
    // The .gz file is read with default options and must give the same times and fluxes as the
    // uncompressed one.
    const time_series unpacked = time_series_read(path_ + ".gz", {});
    EXPECT_EQ(unpacked.time, flagged.time);
    EXPECT_EQ(unpacked.flux, flagged.flux);
}

// The head comes first, then one line per row from row(i), each ending in a newline, the last one
// included.
std::string table_of(const std::string& head, int count,
                     const std::function<std::string(int)>& row) {
    std::string text = head;
    for (int i = 0; i < count; ++i) {
        text += row(i) + "\n";
    }
    return text;
}

// When count is 0 the table must be refused and says must appear in the message; otherwise says,
// when set, must appear among the notes.
struct defaults_case {
    const char* name;
    std::string text;
    std::function<void(series_options&)> set;
    std::size_t count;
    double first_time;
    double first_flux;
    bool has_error;
    skipped_rows skipped;
    const char* says; // a part of a note, or of the refusal when count is 0
};

// What the reader takes when not told: columns by name before positions, a header in a comment,
// magnitudes refused as fluxes, sentinels and unusable errors, and --where comparisons.
TEST(TextTable, ReadingDefaults) {
    // Shorthand for std::to_string of an int, used to build the rows.
    const auto n = [](int i) { return std::to_string(i); };
    const std::vector<defaults_case> cases = {
        {"an unnamed index before named columns (pandas)",
         table_of(",time,flux\n", 12, [&](int i) { return n(i) + "," + n(100 + i) + ",1.5"; }),
         none,
         12,
         100,
         1.5,
         false,
         {},
         "time from column 2 ('time') and flux from column 3"},
        {"names as prefixes, in any order",
         table_of("flux(mJy) e_flux BJD-2450000\n", 12,
                  [&](int i) { return "2.5 0.01 " + n(8000 + i); }),
         none,
         12,
         8000,
         2.5,
         true,
         {},
         "errors from column 2 ('e_flux')"},
        {"flux before magnitude",
         table_of("time,mag,e_mag,flux,flux_err\n", 12,
                  [&](int i) { return n(100 + i) + ",12.0,0.01,3.0,0.1"; }),
         none,
         12,
         100,
         3.0,
         true,
         {},
         "the flux (column 4 ('flux')) is read, --mag mag"},
        {"a magnitude column by name",
         table_of("HJD,V,eV\n", 12, [&](int i) { return n(100 + i) + ",10.0,0.01"; }),
         none,
         12,
         100,
         1.0,
         true,
         {},
         "magnitudes from column 2 ('V')"},
        {"a header in the last comment line",
         table_of("# star X\n# BJD-2450000   mag   e_mag   Flag   Phase\n", 12,
                  [&](int i) { return n(8000 + i) + " 10.0 0.01 0 0.5"; }),
         [](series_options& o) {
             // The header is the second comment line; the first, "# star X", is passed over, and
             // the twelve equal magnitudes of 10 give flux 1.
             o.mag = "mag";
             o.err = "e_mag";
         },
         12,
         8000,
         1.0,
         true,
         {},
         nullptr},
        {"magnitudes by name taken for flux",
         table_of("time,dmag\n", 12, [&](int i) { return n(100 + i) + ",10." + n(i); }),
         none,
         0,
         0,
         0,
         false,
         {},
         "column 2 ('dmag') is read as flux, but its name says magnitudes"},
        {"values around 0",
         table_of("", 40, [&](int i) { return n(100 + i) + ",0.00" + n(i % 3) + ",0.01"; }),
         none,
         0,
         0,
         0,
         false,
         {},
         "centre on 0 or below, as differential magnitudes do; --mag 2"},
        {"values that rise in eclipse",
         table_of("", 200,
                  [&](int i) { return n(100 + i) + (i % 50 < 3 ? ",10.8" : ",10.00" + n(i % 5)); }),
         none,
         0,
         0,
         0,
         false,
         {},
         "its values rise in the eclipses"},
        {"the same named with --flux: a warning",
         table_of("", 200,
                  [&](int i) { return n(100 + i) + (i % 50 < 3 ? ",10.8" : ",10.00" + n(i % 5)); }),
         [](series_options& o) { o.flux = "2"; },
         200,
         100,
         10.8,
         false,
         {},
         "warning: column 2 is read as flux, but its values rise"},
        {"no-measurement magnitudes dropped and counted",
         table_of("t,mag,e_mag\n", 12, [&](int i) { return n(100 + i) + ",12.0,0.01"; }) +
             "120,99.99,9.999\n121,99.999,99.99\n",
         none,
         12,
         100,
         1.0,
         true,
         {.no_value = 2},
         nullptr},
        {"errors zero or negative: rows dropped and named",
         table_of("t,f,e\n", 12, [&](int i) { return n(100 + i) + ",1,0.1"; }) +
             "120,1,0\n121,1,-0.1\n",
         none,
         12,
         100,
         1.0,
         true,
         {.bad_error = 2, .first_bad_error = "line 14"},
         nullptr},
        {"seconds over a month are no mix of dates",
         table_of("", 13, [&](int i) { return n(i * 200000) + ",1"; }),
         none,
         13,
         0,
         1.0,
         false,
         {},
         nullptr},
        {"Julian dates mixed with modified ones",
         table_of("", 12, [&](int i) { return n(i < 6 ? 2458000 + i : 58000 + i) + ",1"; }),
         none,
         0,
         0,
         0,
         false,
         {},
         "Julian dates and shortened ones (such as MJD"},
        {"a decimal comma named",
         table_of("", 12, [&](int i) { return n(2458522 + i) + ",24444\t1,02"; }),
         none,
         0,
         0,
         0,
         false,
         {},
         "line 1, column 1: '2458522,24444' has a decimal comma (--decimal-comma"},
        {"a decimal comma read",
         table_of("", 12, [&](int i) { return n(2458522 + i) + ",5 1,02"; }),
         [](series_options& o) { o.decimal_comma = true; },
         12,
         2458522.5,
         1.02,
         false,
         {},
         nullptr},
        {"semicolons separate, commas are decimal",
         table_of("time;flux\n", 12, [&](int i) { return n(100 + i) + ",5;1,25"; }),
         none,
         12,
         100.5,
         1.25,
         false,
         {},
         nullptr},
    };
    for (const defaults_case& c : cases) {
        SCOPED_TRACE(c.name);
        series_options options;
        c.set(options);
        // A count of 0 marks a case that must be refused.
        if (c.count == 0) {
            try {
                text_table_read(c.text, "obs.csv", options);
                ADD_FAILURE() << "accepted";
            } catch (const input_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
            continue;
        }
        const time_series s = text_table_read(c.text, "obs.csv", options);
        ASSERT_EQ(s.time.size(), c.count);
        EXPECT_EQ(s.time.front(), c.first_time);
        EXPECT_NEAR(s.flux.front(), c.first_flux, 1e-12);
        EXPECT_EQ(s.error.size(), c.has_error ? c.count : 0u);
        expect_skipped(s.skipped, c.skipped);
        // first_bad_error is compared here because expect_skipped leaves it out.
        EXPECT_EQ(s.skipped.first_bad_error, c.skipped.first_bad_error);
        if (c.says) {
            // The notes are joined with line ends and searched as one text, so the fragment may
            // sit in any note but cannot span two.
            std::string notes;
            for (const std::string& note : s.notes) {
                notes += note + "\n";
            }
            EXPECT_NE(notes.find(c.says), std::string::npos) << notes;
        }
    }
}

TEST(TextTable, WhereComparesNumbersAndTextWithoutCase) {
    // 30 rows: Flag -1, 0, 1 in turn; Band B for Flag -1, else v
    const std::string text = table_of("t,f,e,Flag,Band\n", 30, [](int i) {
        // i % 3 - 1 gives Flag -1, 0, 1 in turn; Band is "B" on the Flag -1 rows and " v ", with
        // blanks, on the rest.
        return std::to_string(100 + i) + ",1,0.1," + std::to_string(i % 3 - 1) +
               (i % 3 == 0 ? ",B" : ", v ");
    });
    // Ten rows per Flag value: >=0 keeps 0 and 1 (20); "0.0" equals 0 as a number (10); "flag" and
    // "==" match "Flag" and "="; "V" and "b" match ignoring case and blanks; "<c" orders text
    // ignoring case, so only B (10).
    const std::vector<std::pair<const char*, std::size_t>> cases = {
        {"Flag>=0", 20},  {"Flag!=-1", 20}, {"Flag<0", 10}, {"Flag<=0", 20}, {"Flag>0", 10},
        {"Flag=0.0", 10}, {"flag==1", 10},  {"band=V", 20}, {"Band!=b", 20}, {"Band<c", 10},
    };
    for (const auto& [condition, kept] : cases) {
        SCOPED_TRACE(condition);
        // where_parse gives nothing for a malformed condition, so it is tested before being
        // dereferenced.
        const auto parsed = where_parse(condition);
        ASSERT_TRUE(parsed);
        series_options options;
        options.where = {*parsed};
        const time_series s = text_table_read(text, "obs.csv", options);
        EXPECT_EQ(s.time.size(), kept);
        EXPECT_EQ(s.skipped.filtered, 30 - kept);
    }
    // No operator, no column name, and a "!" with no "=" after it.
    for (const char* unparsed : {"Flag", "=0", "Flag!"}) {
        EXPECT_FALSE(where_parse(unparsed)) << unparsed;
    }
    series_options none_left;
    // No Band is R, so every row is filtered and the read must be refused.
    none_left.where = {*where_parse("Band=R")};
    try {
        text_table_read(text, "obs.csv", none_left);
        ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
        // The refusal lists the values the column holds in the order met, trimmed and with their
        // case kept.
        EXPECT_NE(std::string(e.what()).find("no row meets --where; column 5 ('Band') holds 'B', "
                                             "'v'."),
                  std::string::npos)
            << e.what();
    }
}

// Each cause of a table that cannot be read, named with the line where it shows.
TEST(TextTable, MalformedInputsNamedByCause) {
    // Headerless rows of time, flux 1, error 0.1 and note "ok"; times start at 100.
    const auto good = [](int count) {
        return table_of("", count, [](int i) { return std::to_string(100 + i) + ",1,0.1,ok"; });
    };
    const std::vector<std::pair<std::string, const char*>> cases = {
        // one open quote would take every later row into a field
        {"t,f,e,note\n" + good(30) + "131,1,0.1,\"cloudy\n" + good(300),
         "line 32: a quote opened here is not closed by the end of the line (line 33 would"},
        {"t,f,e,note\n" + good(30) + "131,1,0.1,\"cloudy\nand windy\n",
         "line 32: a quote opened here is never closed"},
        {"\xFF\xFEt\0,\0f\0\n\0", "UTF-16"},
        {"t,f\r100,1\r101,1\r", "carriage return alone"},
        {"t,f\n" + std::string(max_line_bytes + 10, '1'), "line 2 runs on for more than 1 MiB"},
    };
    for (const auto& [text, refusal] : cases) {
        SCOPED_TRACE(refusal);
        try {
            // Default options for every case.
            text_table_read(text, "obs.csv", {});
            ADD_FAILURE() << "accepted";
        } catch (const input_error& e) {
            EXPECT_NE(std::string(e.what()).find(refusal), std::string::npos) << e.what();
        }
    }
}

// A table of some megabytes whose rows are of many kinds, by their number: comments, blank
// lines, CRLF line ends, missing values, unusable errors, flags, quoted notes (one over two
// lines), notes of new kinds now and then; what a reader must make of it is worked out here,
// with strtod. The first unusable error and the row with text for a number lie in the part of
// a run of lines that the second thread reads, from memory and from a file.
struct long_table {
    // The text, and the kept values a reader must produce from it.
    std::string text;
    std::vector<double> time, flux, error;
    skipped_rows skipped;
    // Quotes stripped, so an embedded comma or line end stays in the note.
    std::vector<std::string> notes; // the notes in the order they first occur
    long bad_line = 0;              // the line of the row with text for a number, else 0
};

// Row i: a comment line before it when i % 1000 == 7, a blank line when i % 1500 == 11, an empty
// flux when i % 900 == 5, an error of 0 when i % 1100 == 9 past row 45000, flag 1 on every third
// row, CRLF when i % 700 == 3.
long_table long_table_of(int count, bool only_flag_zero, int bad_row = -1) {
    long_table t;
    t.text = "time,flux,err,flag,note\n";
    long line = 1;
    char buffer[128];
    for (int i = 0; i < count; ++i) {
        if (i % 1000 == 7) {
            t.text += "# a comment\n";
            ++line;
        }
        if (i % 1500 == 11) {
            t.text += "  \t\n";
            ++line;
        }
        const std::string time =
            (std::snprintf(buffer, sizeof buffer, "%.9f", 2458000.123 + i * 0.000694444), buffer);
        const std::string flux =
            i == bad_row ? "x"
            : i % 900 == 5
                ? ""
                : (std::snprintf(buffer, sizeof buffer, "%.7f", 1.0 + 0.001 * std::sin(i)), buffer);
        const std::string err =
            i % 1100 == 9 && i > 45000 ? "0" : "0.0012" + std::to_string(i % 10);
        const bool flagged = i % 3 == 0;
        // Row count / 2 gets a quoted note with a comma, row count / 3 one that spans two lines,
        // and every 4000th row from 2500 a new note n0, n1 and so on.
        const std::string note = i == count / 2     ? "\"cloudy, windy\""
                                 : i == count / 3   ? "\"two\nlines\""
                                 : i % 4000 == 2500 ? "n" + std::to_string(i / 4000)
                                                    : "ok";
        t.text += time + "," + flux + "," + err + (flagged ? ",1," : ",0,") + note +
                  (i % 700 == 3 ? "\r\n" : "\n");
        ++line;
        if (i == bad_row) {
            t.bad_line = line;
        }
        const std::string unquoted = note.front() == '"' ? note.substr(1, note.size() - 2) : note;
        if (std::find(t.notes.begin(), t.notes.end(), unquoted) == t.notes.end()) {
            t.notes.push_back(unquoted);
        }
        if (i == count / 3) {
            // The two-line note ends one line later, so every later row is numbered one higher.
            ++line;
        }
        // This order is the reader's own: a filtered row is counted as filtered even when its flux
        // is empty or its error 0; the row with text for a number is neither kept nor counted.
        if (only_flag_zero && flagged) {
            ++t.skipped.filtered;
        } else if (flux.empty()) {
            ++t.skipped.missing;
        } else if (err == "0") {
            // Post-increment: the line is recorded only for the first zero error.
            if (t.skipped.bad_error++ == 0) {
                t.skipped.first_bad_error = "line " + std::to_string(line);
            }
        } else if (i != bad_row) {
            // strtod gives the doubles the reader must match, since the vectors are compared
            // exactly.
            t.time.push_back(std::strtod(time.c_str(), nullptr));
            t.flux.push_back(std::strtod(flux.c_str(), nullptr));
            t.error.push_back(std::strtod(err.c_str(), nullptr));
        }
    }
    return t;
}

// Long tables are read in runs of lines split between two threads: the same values, counts,
// line numbers and messages as on one thread, from memory and from a file read block by block.
TEST(TextTable, LongTablesReadAlikeOnOneAndTwoThreads) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("dorvane_lab_long_" + std::to_string(::getpid()) + ".csv");
    // Writes the text to a file, then reads it on one and two threads, each from memory and from
    // the file; options is a copy, so setting threads leaves the caller's untouched.
    const auto read_each_way = [&](const std::string& text, series_options options,
                                   const std::function<void(const time_series&)>& check,
                                   const std::function<void(const std::string&)>& refused) {
        // The temporary stream flushes and closes at the end of this statement, before any read.
        std::ofstream(path, std::ios::binary) << text;
        for (const unsigned threads : {1u, 2u}) {
            for (const bool from_file : {false, true}) {
                SCOPED_TRACE(std::string(from_file ? "file, " : "memory, ") +
                             std::to_string(threads) + " threads");
                options.threads = threads;
                try {
                    check(from_file ? time_series_read(path.string(), options)
                                    : text_table_read(text, "obs.csv", options));
                } catch (const input_error& e) {
                    refused(e.what());
                }
            }
        }
    };
    // Reports a refusal as a failure, for tables that must be read.
    const auto accepted = [](const std::string& message) { ADD_FAILURE() << message; };
    for (const bool where : {false, true}) {
        SCOPED_TRACE(where ? "--where flag=0" : "all rows");
        // With where set, flagged rows are expected as filtered rather than read.
        const long_table t = long_table_of(60000, where);
        series_options options;
        if (where) {
            options.where = {*where_parse("flag=0")};
        }
        read_each_way(
            t.text, options,
            [&](const time_series& s) {
                EXPECT_EQ(s.time, t.time);
                EXPECT_EQ(s.flux, t.flux);
                EXPECT_EQ(s.error, t.error);
                expect_skipped(s.skipped, t.skipped);
                EXPECT_EQ(s.skipped.first_bad_error, t.skipped.first_bad_error);
            },
            accepted);
    }

    // Text for a number, and a line too long, named by their lines; the first of two.
    for (const bool long_line : {false, true}) {
        long_table t = long_table_of(60000, false, 47000);
        // ",x," is the bad row's flux; the other rows' fluxes are numbers or empty.
        const std::size_t at = t.text.find(",x,");
        ASSERT_NE(at, std::string::npos);
        if (long_line) {
            // The zeros run the bad row itself past max_line_bytes, so the line-length refusal
            // must win over the text in its flux column.
            t.text.insert(t.text.find('\n', at), max_line_bytes, '0');
        } else {
            // A second bad row right after; only the first, on bad_line, may be named.
            t.text.insert(t.text.find('\n', at) + 1, "1,y,0.1,0,later\n");
        }
        const std::string says =
            ": line " + std::to_string(t.bad_line) +
            (long_line ? " runs on for more than 1 MiB" : ", column 2 ('flux'): 'x' is not");
        read_each_way(
            t.text, {}, [](const time_series&) { ADD_FAILURE() << "accepted"; },
            [&](const std::string& message) {
                EXPECT_NE(message.find(says), std::string::npos) << message;
            });
    }

    // Binary data further on, read ahead of the rows before it, is named only after them.
    {
        const long_table t = long_table_of(60000, false, 47000);
        // Ten NUL bytes after the table; on both thread counts the message must still name the bad
        // row before them.
        std::ofstream(path, std::ios::binary) << t.text << std::string(10, '\0');
        for (const unsigned threads : {1u, 2u}) {
            series_options options;
            options.threads = threads;
            try {
                time_series_read(path.string(), options);
                ADD_FAILURE() << "accepted";
            } catch (const input_error& e) {
                EXPECT_NE(std::string(e.what()).find(": line " + std::to_string(t.bad_line) + ","),
                          std::string::npos)
                    << e.what();
            }
        }
        // Without a bad row the trailing NUL is the first fault, and binary data is named.
        std::ofstream(path, std::ios::binary) << long_table_of(60000, false).text << '\0';
        try {
            time_series_read(path.string(), {});
            ADD_FAILURE() << "accepted";
        } catch (const input_error& e) {
            EXPECT_NE(std::string(e.what()).find("binary data"), std::string::npos) << e.what();
        }
    }

    // No row left: the first twelve notes the rows hold, in their order.
    const long_table t = long_table_of(60000, false);
    // The notes in order are ok, n0 to n4, two?lines, n5, n6, cloudy, windy, n7, n8; a thirteenth
    // (n9) must exist so the message ends in ", ....".
    ASSERT_GT(t.notes.size(), 12u);
    std::string holds;
    for (std::size_t k = 0; k < 12; ++k) {
        std::string note = t.notes[k];
        std::replace(note.begin(), note.end(), '\n', '?'); // as messages show a line end
        holds += (k ? ", '" : "'") + note + "'";
    }
    series_options none_left;
    // No note is "rain", so no row is left and the read must be refused.
    none_left.where = {*where_parse("note=rain")};
    read_each_way(
        t.text, none_left, [](const time_series&) { ADD_FAILURE() << "accepted"; },
        [&](const std::string& message) {
            EXPECT_NE(
                message.find(": no row meets --where; column 5 ('note') holds " + holds + ", ...."),
                std::string::npos)
                << message;
        });
    // The long tables shared this one path.
    std::filesystem::remove(path);
}

// Rows of plain numbers are read straight from the text; any other line goes through the
// splitter and the sink's rules, as every row does under --where. A condition that every row
// meets must change nothing: rows that end in the last field read, in "\r\n", in blanks, or
// not at all, short rows, missing values, comments and text among numbers.
TEST(TextTable, PlainRowsReadAsUnderWhere) {
    struct layout {
        const char* name;
        std::string head; // with the first row
        std::string last; // the last row
        std::vector<std::string> lines;
        // Empty names leave the flux and error columns to the reader's defaults.
        const char* flux = "";
        const char* err = "";
    };
    const std::vector<layout> layouts = {
        {"commas",
         "t,f,e\n",
         "2458002,1,1",
         {"2458000.1,1.0,0.001",
          "2458000.1,1.0,0.001\r",
          "2458000.1,1.0,0.001,x",
          "2458000.1,1.0,0.001 ",
          "2458000.1,1.0,0.001\r\r",
          " 2458000.1, 1.0 ,0.001",
          "2458001.,-.5,5.",
          "2458001,2",
          "2458001,,3",
          "2458001,nan,3",
          "2458001,x,3",
          "2458001,1e400,3",
          "2458001,2,0",
          "2458001,2,3e-2",
          "2458001,2,3\rx",
          "2458001\r,2,3",
          "",
          "\r",
          "  ",
          "# c",
          "; c",
          "2458001,2,12345678901234567890"}},
        {"blanks",
         "2458000 1 1\n",
         "2458002 1 1",
         {"2458000.1 1.0 0.001", "  2458000.1\t1.0  0.001  ", "2458000.1 1.0 0.001\r",
          "2458000.1 1.0 0.001\r\r", "2458000.1 1.0 0.001 x", "2458001 2", "2458001 x 3",
          "2458001 2 0", "2458001\r2 3", "2458001 2 3\f", "2458001 -.5 5.", "\t", "# c", "  ; c",
          "2458001 2 3e400"}},
        {"a column between",
         "t,n,f,e\n",
         "2458002,a,1,1",
         {"2458000.1,a,1.0,0.001", "2458000.1,a", "2458000.1,", "2458000.1,a\r",
          "2458000.1,,1.0,0.001", "2458000.1,a,1.0", "2458000.1,a,1.0,0.001\r", "1.5,0.002,x,y",
          "# c"},
         "f",
         "e"},
    };
    // A fixed seed, so every run builds the same mix of lines.
    std::mt19937 random(16);
    for (const layout& l : layouts) {
        for (const bool last_line_end : {true, false}) {
            SCOPED_TRACE(std::string(l.name) + (last_line_end ? "" : ", no last line end"));
            std::string text = l.head;
            for (int i = 0; i < 3000; ++i) {
                text += l.lines[random() % l.lines.size()] + "\n";
            }
            // The last row is taken with and without a final line end.
            text += l.last + (last_line_end ? "\n" : "");
            series_options plain;
            // Text for a number is skipped and counted rather than refused, so both reads run to
            // the end.
            plain.skip_bad = true;
            plain.flux = l.flux;
            plain.err = l.err;
            series_options where = plain;
            where.where = {{"1", "zz", comparison::not_equal}};
            const time_series a = text_table_read(text, "obs.csv", plain);
            const time_series b = text_table_read(text, "obs.csv", where);
            EXPECT_EQ(a.time, b.time);
            EXPECT_EQ(a.flux, b.flux);
            EXPECT_EQ(a.error, b.error);
            expect_skipped(a.skipped, b.skipped);
            EXPECT_EQ(a.skipped.first_bad_error, b.skipped.first_bad_error);
            // Guards against both reads agreeing on next to nothing.
            EXPECT_GT(a.time.size(), 500u);
        }
    }
}

// Devices are refused; a FIFO is read to its end, as a pipe from another program is.
TEST(TimeSeriesFile, DevicesRefusedFifosAndCompressedTablesRead) {
    try {
        time_series_read("/dev/zero", {});
        ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
        // The whole message is compared, so any change in its wording breaks this test.
        EXPECT_EQ(std::string(e.what()), "/dev/zero: this is a device, not a file.");
    }
    const std::string table =
        table_of("time,flux\n", 5000, [](int i) { return std::to_string(100 + i) + ",1"; });
    const auto fifo =
        std::filesystem::temp_directory_path() / ("dorvane_lab_fifo_" + std::to_string(::getpid()));
    // mkfifo creates a named pipe, readable only while a writer is attached.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread; the temporary stream closes at the end of the statement, which ends the reader's
    // input.
    std::thread writer([&] { std::ofstream(fifo) << table; });
    const time_series piped = time_series_read(fifo.string(), {});
    // Joined only after the read, which must have taken in all 5000 rows.
    writer.join();
    std::filesystem::remove(fifo);
    EXPECT_EQ(piped.time.size(), 5000u);

    const auto packed = std::filesystem::temp_directory_path() /
                        ("dorvane_lab_gz_" + std::to_string(::getpid()) + ".csv.gz");
    // The same table compressed, read by its .csv.gz name.
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, table.data(), static_cast<unsigned>(table.size()));
    gzclose(gz);
    const time_series unpacked = time_series_read(packed.string(), {});
    std::filesystem::remove(packed);
    // The compressed table must give the same times as the piped one.
    EXPECT_EQ(unpacked.time, piped.time);
}

} // namespace
