// SPDX-License-Identifier: GPL-3.0-or-later
// dorvane-lab as a user runs it: exit statuses and what stderr says for bad input and wrong
// usage, and a fold written where the windows' reader takes it.
#include "data/intensity_file.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LabCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dorvane_lab_cli_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        const dorvane::lab::time_series s = dorvane::test::model_series(
            dorvane::test::satellite_stars, 1.5321, 10.2, dorvane::test::even_times(), 0.001);
        std::ofstream good(dir_ / "good.csv");
        good << "# made from the model\ntime,flux,err\n";
        good.precision(10);
        for (std::size_t i = 0; i < s.time.size(); ++i) {
            good << s.time[i] << ',' << s.flux[i] << ",0.001\n";
        }
        std::ofstream(dir_ / "bad.csv") << "time,flux\n1,1\n2,1\n3,abc\n";
        std::ofstream(dir_ / "short.csv") << "1,1\n2,1\n3,1\n4,nan\n";
        std::ofstream(dir_ / "quoted.csv")
            << "time,flux,err,comment\n1,1,0.1,\"a \"\"b\"\", c\"\n2,\"x\",0.1,\n";
        std::ofstream(dir_ / "exists.txt") << "0,1\n";
        std::ofstream(dir_ / "bom.list") << "\xEF\xBB\xBFmissing.txt\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    run_result run(const std::string& arguments) const {
        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        const std::string command = "cd '" + dir_.string() + "' && '" DORVANE_LAB "' " + arguments +
                                    " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    fs::path dir_;
};

TEST_F(LabCommand, BadInputAndWrongUsage) {
    struct row {
        const char* arguments;
        int status;
        const char* says; // a part of stderr
    };
    const std::vector<row> rows = {
        {"period missing.csv", 1, "dorvane-lab: missing.csv: there is no such file."},
        {"period bad.csv", 1,
         "dorvane-lab: bad.csv: line 4, column 2 ('flux'): 'abc' is not a number (--skip-bad skips "
         "such rows)."},
        {"period short.csv", 1,
         "short.csv: 3 usable rows, but at least 10 are needed (1 row skipped for a missing "
         "value)."},
        {"period quoted.csv --skip-bad", 1,
         "1 usable row, but at least 10 are needed (1 row skipped for text where a number "
         "belongs)"},
        {"period good.csv --flux Flux2", 1,
         "good.csv: --flux Flux2: no such column; the header names 'time', 'flux', 'err'."},
        {"period good.csv --min 3 --max 2", 1, "no period to search"},
        {"fold good.csv --period 1.5321 --epoch 10.2 -o exists.txt", 1,
         "exists.txt: the file exists; --force overwrites it."},
        {"fit good.csv", 1,
         "good.csv: this is a time series, not a folded intensity file; give --period and "
         "--epoch"},
        {"fit --from bom.list", 1, "dorvane-lab: missing.txt: "},
        {"period good.csv --where Flag", 2, "quote it"},
        {"", 2, "A subcommand is required"},
        {"period", 2, "SERIES is required"},
        {"period good.csv --bogus", 2, "--bogus"},
        {"period good.csv --flux 2 --mag 2", 2, "excludes"},
        {"period good.csv --where Band", 2, "COLUMN=VALUE"},
        {"fold good.csv --period 1.5321 --epoch soon", 2, "'soon' is neither a time nor auto"},
        {"fold good.csv --period 1.5321 --epoch 0 --bins 2000", 2, "--bins"},
        {"fold good.csv --period -1 --epoch 0", 2, "--period"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const run_result result = run(r.arguments);
        EXPECT_EQ(result.status, r.status) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(slurp(dir_ / "exists.txt"), "0,1\n");
}

TEST_F(LabCommand, HelpVersionAndAFoldForTheChooser) {
    for (const char* arguments : {"--help", "period --help", "fold --help"}) {
        SCOPED_TRACE(arguments);
        const run_result help = run(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
    }
    const run_result version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("dorvane-lab 2."), std::string::npos) << version.out;

    const run_result period = run("period good.csv --min 0.5 --max 5 --periodogram p.csv");
    ASSERT_EQ(period.status, 0) << period.err;
    ASSERT_EQ(period.out.rfind("period     ", 0), 0u) << period.out;
    EXPECT_NEAR(std::stod(period.out.substr(11)), 1.5321, 1e-3) << period.out;
    EXPECT_EQ(slurp(dir_ / "p.csv").rfind("period,score\n", 0), 0u);

    // constant fluxes: no period line, the verdict instead, and no progress line on a pipe
    std::ofstream flat(dir_ / "flat.csv");
    for (int i = 0; i < 200; ++i) {
        flat << 10.0 + 0.1 * i << ",1.0\n";
    }
    flat.close();
    const run_result none = run("period flat.csv");
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out.rfind("no periodic eclipse found\n", 0), 0u) << none.out;
    EXPECT_EQ(none.out.find("period     "), std::string::npos) << none.out;
    EXPECT_EQ(none.err.find('\r'), std::string::npos) << none.err;

    const run_result fold = run("fold good.csv --period 1.5321 --epoch auto -o folded.txt");
    ASSERT_EQ(fold.status, 0) << fold.err;
    EXPECT_NE(fold.err.find("averaged into 1000 phase bins"), std::string::npos) << fold.err;
    dorvane::observed_table table;
    const dorvane::read_result read =
        dorvane::intensity_file_read((dir_ / "folded.txt").string(), table);
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_GT(table.data_count, 900);
}

// Julian dates need more than ten significant digits: the epoch as printed, typed back into fold,
// must be as exact as its stated uncertainty.
TEST_F(LabCommand, PrintedEpochIsAsExactAsItsUncertainty) {
    constexpr double period = 1.5321;
    constexpr double epoch = 2459000.3;
    std::vector<double> t = dorvane::test::even_times();
    for (double& time : t) {
        time += epoch - 10.0;
    }
    const dorvane::lab::time_series s =
        dorvane::test::model_series(dorvane::test::satellite_stars, period, epoch, t, 0.001);
    std::ofstream jd(dir_ / "jd.csv");
    jd.precision(15);
    for (std::size_t i = 0; i < s.time.size(); ++i) {
        jd << s.time[i] << ',' << s.flux[i] << '\n';
    }
    jd.close();

    const run_result found = run("period jd.csv --min 0.5 --max 5");
    ASSERT_EQ(found.status, 0) << found.err;
    const std::size_t line = found.out.find("epoch      ");
    ASSERT_NE(line, std::string::npos) << found.out;
    std::istringstream fields(found.out.substr(line + 11));
    double value = 0.0;
    double error = 0.0;
    std::string plus_minus;
    fields >> value >> plus_minus >> error;
    ASSERT_EQ(plus_minus, "+/-") << found.out;
    const double cycles = (value - epoch) / period;
    EXPECT_LE(std::abs(cycles - std::round(cycles)) * period, 3.0 * error) << found.out;
}

// Values no check let through before: NaN and infinities, malformed parameters and epochs are
// usage errors (status 2), refused before any file is read, with short messages.
TEST_F(LabCommand, OptionValuesAreCheckedBeforeAnyWork) {
    struct row {
        const char* arguments;
        const char* says;
    };
    const std::vector<row> rows = {
        {"fold missing.csv --period nan --epoch 0", "--period: 'nan' is not a number above 0"},
        {"period missing.csv --min nan", "--min: 'nan' is not a number above 0"},
        {"survey missing.txt --max nan", "--max: 'nan' is not a number above 0"},
        {"period missing.csv --max -1e400", "--max: '-1e400' is not a number above 0"},
        {"curve --mass1 nan", "--mass1: 'nan' is not a number above 0"},
        {"curve --lum1 inf", "--lum1: 'inf' is not a finite number"},
        {"fit missing.txt --fix radius1=abc", "--fix: radius1=abc: the value is not a number"},
        {"fit missing.txt --fix radius1=0.6 --fix radius2=0.5",
         "radius1 0.6 + radius2 0.5 = 1.1: the sum of the radii must be below 1"},
        {"fit missing.txt --fix radius1=0.99995", "a fixed radius must be below 0.9999"},
        {"fit missing.txt --start radius1=2", "--start: radius1 2 is outside its range (0, 1]"},
        {"fit missing.csv --period 2 --epoch garbage", "'garbage' is neither a time nor auto"},
        {"plot missing.txt -o f.png --params radius1=x", "--params: 'x' is not a number"},
        {"curve --params radius1=0.3", "--params needs radius2"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const run_result result = run(r.arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("17976931348623157"), std::string::npos) << "DBL_MAX in full";
    }
}

// Folds and fits that would write what the windows refuse, index out of bounds or overflow a
// weight end in a message naming the file and the point, status 1.
TEST_F(LabCommand, RefusesPointsItCannotFoldOrWeigh) {
    std::ofstream tiny(dir_ / "tiny.csv");
    std::ofstream far(dir_ / "far.csv");
    std::ofstream bright(dir_ / "bright.csv");
    for (std::ofstream* out : {&tiny, &far, &bright}) {
        out->precision(12);
    }
    for (int i = 0; i < 40; ++i) {
        const double t = 2458000 + 0.1 * i;
        tiny << t << ",1.0," << (i == 7 ? "1e-200" : "0.002") << '\n';
        far << (i == 39 ? 1.7e308 : t) << ",1.0\n";
        bright << t << ',' << (i == 3 ? 1e307 : 1.0) << '\n';
    }
    tiny.close();
    far.close();
    bright.close();
    struct row {
        const char* arguments;
        const char* says;
    };
    const std::vector<row> rows = {
        {"fit tiny.csv --period 2 --epoch 2458000",
         "tiny.csv: the row at time 2458000.7: its error 1e-200 is below 1e-10"},
        {"plot tiny.csv --period 2 --epoch 2458000 --fit -o f.png", "its error 1e-200"},
        {"fit far.csv --period 2 --epoch 2458000",
         "far.csv: the point at time 1.7e+308 lies 8.5e+307 orbits from the epoch"},
        {"fold good.csv --period 1e-303 --epoch 10.2", "rounding leaves no precision"},
        {"fold good.csv --period 1e-303 --epoch auto", "rounding leaves no precision"},
        {"fold far.csv --period 1e-300 --epoch -1.7e308", "an endless number of orbits"},
        {"fold bright.csv --period 2 --epoch 2458000",
         "the intensity 1e+307 at phase 0.15 is too large for the windows to place"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const run_result result = run(r.arguments);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    }

    // In a batch the bad file gets its error row and the others are fitted.
    const run_result batch = run("fit good.csv tiny.csv --period 1.5321 --epoch 10.2");
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_NE(batch.out.find("\ngood.csv,"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("\ntiny.csv,,"), std::string::npos) << batch.out;
    EXPECT_NE(batch.err.find("1 of 2 files could not be fitted"), std::string::npos) << batch.err;
}

// Luminosities whose fluxes overflow are scaled, not written as inf and nan.
TEST_F(LabCommand, CurveOfHugeLuminositiesIsFinite) {
    const run_result huge = run("curve --lum1 1e308 --lum2 1e308");
    // 1e308 / 2^1023, the luminosities as scaled
    const run_result unit = run("curve --lum1 1.1125369292536007 --lum2 1.1125369292536007");
    ASSERT_EQ(huge.status, 0) << huge.err;
    EXPECT_EQ(huge.out.find("inf"), std::string::npos);
    EXPECT_EQ(huge.out.find("nan"), std::string::npos);
    // the intensities, the last column, are the windows' own for equal luminosities
    const auto last_columns = [](const std::string& csv) {
        std::istringstream lines(csv);
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            out += line.substr(line.rfind(',')) + "\n";
        }
        return out;
    };
    EXPECT_EQ(last_columns(huge.out), last_columns(unit.out));
}

} // namespace
