// SPDX-License-Identifier: GPL-3.0-or-later
// dorvane-lab survey as a user runs it: one row per file whatever goes wrong with a file, rows
// that do not depend on threads or shards, resuming after a kill, joining shards, and the
// progress line only where a person watches.
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct run_result {
    int status;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rows sorted, header first: tables that must agree whatever order their rows came in.
std::vector<std::string> sorted_table(const fs::path& path) {
    std::vector<std::string> lines = lines_of(slurp(path));
    if (!lines.empty()) {
        std::sort(lines.begin() + 1, lines.end());
    }
    return lines;
}

// The row for file.
std::string row_of(const fs::path& table, const std::string& file) {
    for (const std::string& line : lines_of(slurp(table))) {
        if (line.rfind(file + ",", 0) == 0) {
            return line;
        }
    }
    return "(no row)";
}

// The named column of the row for file, when no field has a comma.
std::string field_of(const fs::path& table, const std::string& file, const std::string& name) {
    const std::vector<std::string> lines = lines_of(slurp(table));
    std::vector<std::string> header;
    std::istringstream names(lines.front());
    for (std::string name; std::getline(names, name, ',');) {
        header.push_back(name);
    }
    const auto column = std::find(header.begin(), header.end(), name) - header.begin();
    for (const std::string& line : lines) {
        if (line.rfind(file + ",", 0) == 0) {
            std::vector<std::string> fields;
            std::istringstream in(line);
            for (std::string f; std::getline(in, f, ',');) {
                fields.push_back(f);
            }
            return static_cast<std::size_t>(column) < fields.size() ? fields[column] : "";
        }
    }
    return "(no row)";
}

std::string status_of(const fs::path& table, const std::string& file) {
    return field_of(table, file, "status");
}

class Survey : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dorvane_survey_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        const std::vector<double> periods = {1.5321, 2.087, 0.9143, 3.31};
        for (std::size_t k = 0; k < periods.size(); ++k) {
            series_write("star" + std::to_string(k) + ".csv",
                         dorvane::test::model_series(dorvane::test::satellite_stars, periods[k],
                                                     10.2 + 0.1 * k, dorvane::test::even_times(),
                                                     0.001, static_cast<std::uint32_t>(k + 1)));
        }
        // no eclipse: the stars far apart on the sky's plane at every phase
        series_write("flat.csv",
                     dorvane::test::model_series({0.15, 0.25, 0.7, 0.3, 10.0}, 1.7, 10.0,
                                                 dorvane::test::even_times(), 0.005, 5));
        std::ofstream(dir_ / "unreadable.csv") << "time,flux\n1,1\n2,abc\n";
        std::ofstream(dir_ / "list.txt")
            << "star0.csv\nunreadable.csv\nstar1.csv\nflat.csv\nstar2.csv\nstar3.csv\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void series_write(const std::string& name, const dorvane::lab::time_series& s) const {
        std::ofstream out(dir_ / name);
        out << "time,flux,err\n";
        out.precision(10);
        for (std::size_t i = 0; i < s.time.size(); ++i) {
            out << s.time[i] << ',' << s.flux[i] << ",0.001\n";
        }
    }

    std::string command(const std::string& arguments) const {
        return "cd '" + dir_.string() + "' && exec '" DORVANE_LAB "' " + arguments;
    }

    run_result run(const std::string& arguments) const {
        const fs::path err = dir_ / "stderr";
        const std::string line = command(arguments) + " 2>'" + err.string() + "'";
        const int raw = std::system(line.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(err)};
    }

    fs::path dir_;
};

constexpr const char* range = " --min 0.5 --max 5";

TEST_F(Survey, OneRowPerFileWhateverTheThreadsOrShards) {
    const run_result one =
        run(std::string("survey --from list.txt -o one.csv --threads 1") + range);
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_NE(one.err.find("1 of 6 files have no result"), std::string::npos) << one.err;
    const std::vector<std::string> table = sorted_table(dir_ / "one.csv");
    ASSERT_EQ(table.size(), 7u);
    EXPECT_EQ(table.front().rfind("file,radius1,radius1_sigma,", 0), 0u);
    EXPECT_NE(table.front().find(",status,period,period_sigma,epoch,epoch_sigma,significance"),
              std::string::npos);
    EXPECT_NE(row_of(dir_ / "one.csv", "unreadable.csv")
                  .find(",\"error: unreadable.csv: line 3, column 2"),
              std::string::npos);
    EXPECT_EQ(status_of(dir_ / "one.csv", "flat.csv"), "no eclipse");
    for (const char* star : {"star0.csv", "star1.csv", "star2.csv", "star3.csv"}) {
        EXPECT_EQ(status_of(dir_ / "one.csv", star).rfind("ok", 0), 0u) << star;
    }

    // the same rows on three threads, and from three shards joined
    run(std::string("survey --from list.txt -o three.csv --threads 3") + range);
    EXPECT_EQ(sorted_table(dir_ / "three.csv"), table);
    std::string parts;
    for (int k = 0; k < 3; ++k) {
        const std::string part = "part" + std::to_string(k) + ".csv";
        run("survey --from list.txt --shard " + std::to_string(k) + "/3 -o " + part + range);
        parts += " " + part;
    }
    const run_result joined = run("survey --from list.txt -o all.csv --join" + parts);
    EXPECT_EQ(joined.status, 1) << joined.err; // the unreadable file
    EXPECT_EQ(joined.err.find("missing"), std::string::npos) << joined.err;
    EXPECT_EQ(sorted_table(dir_ / "all.csv"), table);

    // a list with columns: a period given is used, not searched
    std::ofstream(dir_ / "given.csv") << "file,period,epoch\nstar0.csv,1.5321,\n"
                                         "star1.csv,,\n";
    // an exposure is a time, a share of each star's own orbit (0.6 would be more than half of
    // an orbit of 1)
    const run_result given =
        run(std::string("survey --from given.csv -o given_out.csv --exposure 0.6") + range);
    EXPECT_EQ(given.status, 0) << given.err;
    const std::vector<std::string> rows = lines_of(slurp(dir_ / "given_out.csv"));
    ASSERT_EQ(rows.size(), 3u);
    const std::string star0 = rows[1].rfind("star0.csv,", 0) == 0 ? rows[1] : rows[2];
    EXPECT_NE(star0.find(",1.5321,,"), std::string::npos) << star0; // no sigma: not searched
}

// A partial eclipse leaves other solutions the fit cannot reject: the row names them once, as
// the fit's batch does.
TEST_F(Survey, AlternativesNamedOnce) {
    std::vector<double> phases;
    for (int i = 0; i < 600; ++i) {
        phases.push_back(i / 600.0);
    }
    series_write("partial.csv", dorvane::test::model_series({0.15, 0.1, 0.7, 0.3, 84.0}, 1.0, 0.0,
                                                            phases, 0.001, 3));
    std::ofstream(dir_ / "partial_list.csv") << "file,period,epoch\npartial.csv,1,0\n";
    const run_result survey = run("survey --from partial_list.csv -o partial_out.csv");
    EXPECT_EQ(survey.status, 0) << survey.err;
    const std::string status = status_of(dir_ / "partial_out.csv", "partial.csv");
    const std::size_t first = status.find("alternatives: ");
    ASSERT_NE(first, std::string::npos) << status;
    EXPECT_EQ(status.find("alternatives: ", first + 1), std::string::npos) << status;
}

// The survey finds a period as the period command does: the eclipse model judges the peaks and
// refines period and epoch, so their values and uncertainties agree with the command's report.
TEST_F(Survey, PeriodAndEpochAsThePeriodCommandGivesThem) {
    const run_result survey = run(std::string("survey --from list.txt -o out.csv") + range);
    EXPECT_EQ(survey.status, 1) << survey.err; // the unreadable file
    for (const char* star : {"star0.csv", "star3.csv"}) {
        const fs::path report = dir_ / (std::string(star) + ".period");
        run(std::string("period -q ") + star + range + " >'" + report.string() + "'");
        std::map<std::string, std::pair<double, double>> reported; // value, sigma
        for (const std::string& line : lines_of(slurp(report))) {
            std::istringstream in(line);
            std::string name, plus_minus;
            double value = 0.0, sigma = 0.0;
            if (in >> name >> value >> plus_minus >> sigma && plus_minus == "+/-") {
                reported[name] = {value, sigma};
            }
        }
        ASSERT_EQ(reported.count("period"), 1u) << slurp(report);
        for (const std::string name : {"period", "epoch"}) {
            const auto [value, sigma] = reported[name];
            const double row_value = std::stod(field_of(dir_ / "out.csv", star, name));
            const double row_sigma = std::stod(field_of(dir_ / "out.csv", star, name + "_sigma"));
            EXPECT_NEAR(row_value, value, 1e-3 * sigma) << star << ' ' << name;
            // the report prints an uncertainty to 2 digits
            EXPECT_NEAR(row_sigma, sigma, 0.05 * sigma) << star << ' ' << name;
        }
    }
}

TEST_F(Survey, ListsThatCannotBeUsed) {
    struct row {
        const char* list;
        const char* says;
    };
    const std::vector<row> rows = {
        {"file,colour\nstar0.csv,red\n", "list.csv, line 1: unknown column 'colour'"},
        {"file,period\nstar0.csv,soon\n", "list.csv, line 2, period: 'soon' is not a number"},
        {"file,period\nstar0.csv,-2\n", "'-2' is not a positive number"},
        {"file,where\nstar0.csv,Band\n", "'Band': expected COLUMN=VALUE"},
        {"file,period\n,2\n", "list.csv, line 2: no file named"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.list);
        std::ofstream(dir_ / "list.csv") << r.list;
        const run_result result = run("survey --from list.csv --force -o out.csv");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    }
}

TEST_F(Survey, ResumeAfterAKillAndOnlyWithTheSameOptions) {
    const std::string options = std::string(" --threads 1") + range;
    run("survey --from list.txt -o whole.csv" + options);
    const std::vector<std::string> whole = sorted_table(dir_ / "whole.csv");

    // killed once the table has a row, then a row cut short as a full disk leaves it
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c",
              (command("survey --from list.txt -o cut.csv --quiet" + options) + " 2>/dev/null")
                  .c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    while (lines_of(slurp(dir_ / "cut.csv")).size() < 2 && waitpid(child, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::size_t rows_before = lines_of(slurp(dir_ / "cut.csv")).size();
    ASSERT_GE(rows_before, 2u);
    std::ofstream(dir_ / "cut.csv", std::ios::app) << "star3.csv,0.1";

    const run_result refused = run("survey --from list.txt -o cut.csv");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--resume"), std::string::npos) << refused.err;
    const run_result other = run("survey --from list.txt -o cut.csv --resume --min 0.4 --max 5");
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("started with min=0.5, now min=0.4"), std::string::npos) << other.err;

    const run_result resumed = run("survey --from list.txt -o cut.csv --resume" + options);
    EXPECT_EQ(resumed.status, 1) << resumed.err; // the unreadable file still has no result
    EXPECT_NE(resumed.err.find("cut short"), std::string::npos) << resumed.err;
    EXPECT_EQ(sorted_table(dir_ / "cut.csv"), whole);
    EXPECT_EQ(slurp(dir_ / "cut.csv").back(), '\n');
}

TEST_F(Survey, JoinNamesMissingAndDoubledFiles) {
    const std::string header = lines_of([&] {
        run(std::string("survey --from list.txt -o h.csv --shard 0/6") + range);
        return slurp(dir_ / "h.csv");
    }())[0];
    const std::string row0 = lines_of(slurp(dir_ / "h.csv"))[1];
    std::ofstream(dir_ / "a.csv") << header << '\n' << row0 << '\n';
    std::ofstream(dir_ / "b.csv") << header << '\n' << row0 << '\n';
    std::ofstream(dir_ / "two.txt") << "star0.csv\nstar1.csv\n";
    const run_result joined = run("survey --join a.csv b.csv --from two.txt -o all.csv");
    EXPECT_EQ(joined.status, 1);
    EXPECT_NE(joined.err.find("missing: star1.csv"), std::string::npos) << joined.err;
    EXPECT_NE(joined.err.find("doubled: star0.csv"), std::string::npos) << joined.err;
    EXPECT_EQ(slurp(dir_ / "all.csv"), header + "\n" + row0 + "\n");
}

// A join takes its columns from the shards (no --harmonics of its own), and refuses shards made
// with different columns or options, however the join itself is called.
TEST_F(Survey, JoinTakesTheShardsColumnsAndRefusesShardsThatDiffer) {
    std::ofstream(dir_ / "flat.txt") << "flat.csv\n";
    std::ofstream(dir_ / "bad.txt") << "unreadable.csv\n";
    ASSERT_EQ(run(std::string("survey --from flat.txt -o a.csv --harmonics 1") + range).status, 0);
    const std::string a = slurp(dir_ / "a.csv");
    const std::string header = lines_of(a)[0];
    ASSERT_NE(header.find(",a1,a1_sigma,b1,b1_sigma,"), std::string::npos) << header;
    const std::string row = lines_of(a)[1];
    const std::string options = slurp(dir_ / "a.csv.options");
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // another shard of the same survey: another file, another shard noted
    std::ofstream(dir_ / "b.csv") << header << '\n'
                                  << replaced(row, "flat.csv", "flat2.csv") << '\n';
    std::ofstream(dir_ / "b.csv.options") << replaced(options, "shard=", "shard=1/2");
    std::ofstream(dir_ / "both.txt") << "flat.csv\nflat2.csv\n";
    const run_result joined = run("survey --join a.csv b.csv --from both.txt -o all.csv");
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(slurp(dir_ / "all.csv"),
              header + '\n' + row + '\n' + replaced(row, "flat.csv", "flat2.csv") + '\n');

    struct differ_case {
        const char* what;
        std::string part;    // written as c.csv
        std::string options; // written as c.csv.options when not empty
        std::string said;
    };
    ASSERT_EQ(run(std::string("survey --from bad.txt -o plain.csv") + range).status, 1);
    const std::vector<differ_case> cases = {
        {"other columns", slurp(dir_ / "plain.csv"), "", "--harmonics 0"},
        {"other options", header + '\n' + replaced(row, "flat.csv", "flat2.csv") + '\n',
         replaced(options, "min=0.5", "min=0.4"), "min=0.4"},
    };
    for (const differ_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "c.csv.options");
        std::ofstream(dir_ / "c.csv") << c.part;
        if (!c.options.empty()) {
            std::ofstream(dir_ / "c.csv.options") << c.options;
        }
        const run_result refused = run("survey --join a.csv c.csv --from both.txt -o other.csv");
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(dir_ / "other.csv"));
    }
}

// Runs the survey with stderr on a pseudo-terminal and returns what it showed.
std::string terminal_output(const std::string& command) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", (command + " >/dev/null").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    waitpid(child, nullptr, 0);
    close(terminal);
    return shown;
}

TEST_F(Survey, ProgressLineOnATerminalOnly) {
    const std::string survey = std::string("survey --from list.txt --threads 1 --force") + range;
    const std::string shown = terminal_output(command(survey + " -o t.csv"));
    EXPECT_NE(shown.find("\rsurvey: 1/6 files"), std::string::npos) << shown;
    const std::string quiet = terminal_output(command(survey + " -o q.csv --quiet"));
    EXPECT_EQ(quiet.find("survey: "), std::string::npos) << quiet;
    const run_result piped = run(survey + " -o p.csv");
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find("files,"), std::string::npos) << piped.err;
}

} // namespace
