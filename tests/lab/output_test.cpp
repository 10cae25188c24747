// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs appear whole or not at all, never replace what they must not, and a write that failed
// (a full disk, a closed standard output) is never reported as a success.
#include "lab/input_error.h"
#include "lab/output/file_output.h"
#include "lab/output/output_append.h"
#include "lab/output/place_file.h"
#include "tests/lab/model_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dorvane::lab::input_error;
using dorvane::lab::output_file;

namespace {

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dorvane_lab_output_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Names in the folder besides the expected ones: temporary files left behind.
    std::vector<std::string> strays(const std::vector<std::string>& expected) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
                found.push_back(name);
            }
        }
        return found;
    }

    fs::path dir_;
};

mode_t current_umask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

TEST_F(Outputs, WhatTheNameHoldsDecidesHowItIsWritten) {
    const std::string long_name = std::string(NAME_MAX - 4, 'n') + ".csv";
    struct row {
        const char* what;
        std::string name;
        bool force;
        std::function<void(const fs::path&)> before;
        const char* error; // empty: written
        std::function<void(const fs::path&)> after;
        std::vector<std::string> kept; // other names the folder holds afterwards
    };
    const auto old_file = [](const fs::path& dir) {
        std::ofstream(dir / "out.csv") << "old\n";
        fs::permissions(dir / "out.csv", fs::perms(0640));
    };
    const auto is_new = [](const fs::path& dir) { EXPECT_EQ(slurp(dir / "out.csv"), "new\n"); };
    const auto is_old = [](const fs::path& dir) { EXPECT_EQ(slurp(dir / "out.csv"), "old\n"); };
    const std::vector<row> rows = {
        {"a new file gets the usual permissions",
         "out.csv",
         false,
         nullptr,
         "",
         [&](const fs::path& dir) {
             is_new(dir);
             struct stat st {};
             ASSERT_EQ(stat((dir / "out.csv").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 0777, 0666 & ~current_umask());
         },
         {}},
        {"an existing file is kept without --force",
         "out.csv",
         false,
         old_file,
         "out.csv: the file exists; --force overwrites it.",
         is_old,
         {}},
        {"with --force it is replaced and keeps its permissions",
         "out.csv",
         true,
         old_file,
         "",
         [&](const fs::path& dir) {
             is_new(dir);
             EXPECT_EQ(fs::status(dir / "out.csv").permissions(), fs::perms(0640));
         },
         {}},
        {"a link is followed: its file replaced, the link kept",
         "link.csv",
         true,
         [&](const fs::path& dir) {
             fs::create_directory(dir / "real");
             std::ofstream(dir / "real" / "out.csv") << "old\n";
             fs::create_symlink("real/out.csv", dir / "link.csv");
         },
         "",
         [&](const fs::path& dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
             EXPECT_EQ(slurp(dir / "real" / "out.csv"), "new\n");
             EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "out.csv");
         },
         {"link.csv", "real"}},
        {"a link counts as an existing name without --force",
         "link.csv",
         false,
         [&](const fs::path& dir) { fs::create_symlink("elsewhere.csv", dir / "link.csv"); },
         "link.csv: the file exists; --force overwrites it.",
         nullptr,
         {"link.csv"}},
        {"a folder is no file",
         "sub",
         true,
         [&](const fs::path& dir) { fs::create_directory(dir / "sub"); },
         "sub: this is a folder; name a file in it.",
         nullptr,
         {"sub"}},
        {"a name ending in / is a folder",
         "sub/",
         true,
         nullptr,
         "sub/: this names a folder; name a file.",
         nullptr,
         {}},
        {"a socket is never replaced",
         "sock",
         true,
         [&](const fs::path& dir) {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string name = (dir / "sock").string();
             ASSERT_LT(name.size(), sizeof address.sun_path);
             std::copy(name.begin(), name.end(), address.sun_path);
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         "sock: this is neither a file nor a character device or a pipe",
         nullptr,
         {"sock"}},
        {"a link planted under the old predictable temporary name is not followed",
         "out.csv",
         false,
         [&](const fs::path& dir) {
             std::ofstream(dir / "victim") << "victim\n";
             fs::create_symlink(dir / "victim", dir / (".out.csv.tmp" + std::to_string(getpid())));
         },
         "",
         [&](const fs::path& dir) {
             is_new(dir);
             EXPECT_EQ(slurp(dir / "victim"), "victim\n");
         },
         {"victim", ".out.csv.tmp" + std::to_string(getpid())}},
        {"a name of the longest length a folder takes",
         long_name,
         false,
         nullptr,
         "",
         [&](const fs::path& dir) { EXPECT_EQ(slurp(dir / long_name), "new\n"); },
         {long_name}},
        {"a missing folder is named",
         "nowhere/out.csv",
         true,
         nullptr,
         "nowhere/out.csv: no file can be made in",
         nullptr,
         {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (r.before) {
            r.before(dir_);
        }
        const std::string path = (dir_ / r.name).string();
        std::string error;
        try {
            dorvane::lab::file_write_whole(path, "new\n", r.force);
        } catch (const input_error& e) {
            error = e.what();
        }
        if (*r.error == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(r.error), std::string::npos) << error;
        }
        if (r.after) {
            r.after(dir_);
        }
        std::vector<std::string> kept = r.kept;
        kept.push_back("out.csv");
        EXPECT_EQ(strays(kept), std::vector<std::string>{});
    }
}

// Character devices and pipes are written into as streams; nothing takes their place.
TEST_F(Outputs, DevicesAndPipesAreWrittenIntoNeverReplaced) {
    dorvane::lab::file_write_whole("/dev/null", "new\n", true);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = slurp(fifo); });
    dorvane::lab::file_write_whole(fifo.string(), "through the pipe\n", false);
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Two writers to one name without --force: the second to finish finds the name taken at the very
// step that would replace it.
TEST_F(Outputs, ANameThatAppearsWhileWritingIsNotReplaced) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        const fs::path path = dir_ / "out.csv";
        fs::remove(path);
        output_file mine(path.string(), force);
        mine.write("mine\n");
        std::ofstream(path) << "theirs\n";
        if (force) {
            mine.commit();
            EXPECT_EQ(slurp(path), "mine\n");
        } else {
            try {
                mine.commit();
                ADD_FAILURE() << "replaced a file that appeared meanwhile";
            } catch (const input_error& e) {
                EXPECT_NE(std::string(e.what()).find("the file exists"), std::string::npos)
                    << e.what();
            }
            EXPECT_EQ(slurp(path), "theirs\n");
        }
        EXPECT_EQ(strays({"out.csv"}), std::vector<std::string>{});
    }
}

// Where the file system refuses RENAME_NOREPLACE, link + unlink keeps the same promise.
TEST_F(Outputs, PlacingByLinkNeverReplaces) {
    for (const auto place : {dorvane::lab::place_without_replacing, dorvane::lab::place_by_link}) {
        std::ofstream(dir_ / "new") << "new\n";
        std::ofstream(dir_ / "taken") << "taken\n";
        EXPECT_EQ(place((dir_ / "new").string(), (dir_ / "taken").string()), EEXIST);
        EXPECT_EQ(slurp(dir_ / "taken"), "taken\n");
        EXPECT_EQ(place((dir_ / "new").string(), (dir_ / "free").string()), 0);
        EXPECT_EQ(slurp(dir_ / "free"), "new\n");
        EXPECT_EQ(strays({"taken", "free"}), std::vector<std::string>{});
        fs::remove(dir_ / "free");
    }
}

// The reason a rename failed is the rename's own (it was once "Success": overwritten by the
// removal of the temporary file).
TEST_F(Outputs, AFailedRenameSaysWhy) {
    output_file mine((dir_ / "out.csv").string(), true);
    mine.write("mine\n");
    fs::create_directories(dir_ / "out.csv" / "inside");
    try {
        mine.commit();
        ADD_FAILURE() << "renamed over a folder";
    } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("out.csv: could not be put in place: Is a directory."),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(strays({"out.csv"}), std::vector<std::string>{});
}

TEST_F(Outputs, AnOutputNotCommittedLeavesNothing) {
    {
        output_file abandoned((dir_ / "out.csv").string(), false);
        abandoned.write("half");
        EXPECT_EQ(strays({}).size(), 1u); // the temporary file, beside the target
    }
    EXPECT_EQ(strays({}), std::vector<std::string>{});
}

TEST_F(Outputs, TwoNamesForOneFileAreTheSameOutput) {
    std::ofstream(dir_ / "a.csv") << "a\n";
    fs::create_symlink("a.csv", dir_ / "link.csv");
    const std::string a = (dir_ / "a.csv").string();
    EXPECT_TRUE(dorvane::lab::output_same_file(a, (dir_ / "link.csv").string()));
    EXPECT_TRUE(dorvane::lab::output_same_file(a, (dir_ / "." / "a.csv").string()));
    EXPECT_TRUE(dorvane::lab::output_same_file((dir_ / "new.csv").string(),
                                               (dir_ / "x" / ".." / "new.csv").string()));
    EXPECT_TRUE(dorvane::lab::output_same_file("-", "-"));
    EXPECT_FALSE(dorvane::lab::output_same_file(a, (dir_ / "b.csv").string()));
    EXPECT_FALSE(dorvane::lab::output_same_file(a, "-"));
}

TEST_F(Outputs, RowsAreAppendedOneCheckedWriteEach) {
    const fs::path path = dir_ / "table.csv";
    {
        dorvane::lab::output_append table(path.string());
        table.append("a,b\n");
        table.append("1,2\n");
        table.close();
    }
    dorvane::lab::output_append resumed(path.string());
    resumed.append("3,4\n");
    resumed.close();
    EXPECT_EQ(slurp(path), "a,b\n1,2\n3,4\n");

    dorvane::lab::output_append full("/dev/full");
    try {
        full.append("1,2\n");
        ADD_FAILURE() << "a row written to a full disk was taken as written";
    } catch (const input_error& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/full: a row could not be added: No space"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(dorvane::lab::output_append(dir_.string()), input_error);
}

// The program itself, as a user runs it.
class LabOutputs : public Outputs {
protected:
    void SetUp() override {
        Outputs::SetUp();
        const dorvane::lab::time_series s = dorvane::test::model_series(
            dorvane::test::satellite_stars, 1.5321, 10.2, times(), 0.001);
        std::ofstream good(dir_ / "good.csv");
        good << "time,flux,err\n";
        good.precision(10);
        for (std::size_t i = 0; i < s.time.size(); ++i) {
            good << s.time[i] << ',' << s.flux[i] << ",0.001\n";
        }
        good.close();
        ASSERT_EQ(run("fold good.csv --period 1.5321 --epoch 10.2 --bins 200 -o folded.txt").status,
                  0);
    }

    static std::vector<double> times() {
        std::vector<double> t;
        for (int i = 0; i < 600; ++i) {
            t.push_back(10.0 + i * 0.0051);
        }
        return t;
    }

    struct run_result {
        int status;
        std::string err;
    };

    // Runs dorvane-lab with arguments and shell redirections (stdout to a file unless given).
    run_result run(const std::string& arguments, const std::string& redirect = ">stdout",
                   const std::string& before = "") const {
        const std::string command = "cd '" + dir_.string() + "' && " + before +
                                    " '" DORVANE_LAB "' " + arguments + " " + redirect +
                                    " 2>stderr";
        const int raw = std::system(("bash -c \"" + command + "\"").c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stderr")};
    }
};

TEST_F(LabOutputs, AStandardOutputThatLosesTheResultsIsAFailure) {
    const char* commands[] = {
        "--help",
        "period good.csv --min 1 --max 2",
        "fold good.csv --period 1.5321 --epoch 10.2",
        "curve",
        "fit folded.txt",
        "fit --json folded.txt",
        "fit folded.txt folded.txt",
    };
    const struct {
        const char* redirect;
        const char* reason;
    } outs[] = {{">/dev/full", "standard output: No space left on device."},
                {">&-", "standard output: Bad file descriptor."}};
    for (const char* arguments : commands) {
        for (const auto& out : outs) {
            SCOPED_TRACE(std::string(arguments) + " " + out.redirect);
            const run_result r = run(arguments, out.redirect);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(out.reason), std::string::npos) << r.err;
        }
    }
    // a closed standard output is no error for a command that writes nothing to it
    EXPECT_EQ(run("fold good.csv --period 1.5321 --epoch 10.2 -o f.txt", ">&-").status, 0);
}

// The size limit makes any disk full at 1 KiB: a batch says how far it got, files are left as
// they were.
TEST_F(LabOutputs, AFullDiskLeavesTheOldFilesAndSaysWhatWasWritten) {
    const std::string full = "trap '' XFSZ; ulimit -f 1;";
    std::string missing;
    for (int i = 0; i < 20; ++i) {
        missing += " missing" + std::to_string(i) + ".csv";
    }
    const run_result batch = run("fit" + missing, ">stdout", full);
    EXPECT_EQ(batch.status, 1);
    const std::size_t at = batch.err.find("standard output: File too large. ");
    ASSERT_NE(at, std::string::npos) << batch.err;
    const std::string said = batch.err.substr(at + 33);
    const std::string table = slurp(dir_ / "stdout");
    const auto whole_rows = std::count(table.begin(), table.end(), '\n') - 1; // less the header
    EXPECT_EQ(said, std::to_string(whole_rows) + " of 20 rows were written whole.\n");
    EXPECT_GT(whole_rows, 0);

    struct row {
        const char* arguments;
        const char* file;
    };
    std::vector<std::string> kept = {"good.csv", "folded.txt", "stdout", "stderr"};
    const std::string model = "plot folded.txt --params 0.15,0.25,0.7,86 --force -o ";
    for (const row& r :
         {row{"", "fig.png"}, row{"", "fig.svg"}, row{"", "fig.pdf"},
          row{"fold good.csv --period 1.5321 --epoch 10.2 --force -o ", "f.txt"},
          row{"period good.csv --min 0.5 --max 2 --force --periodogram ", "p.csv"}}) {
        SCOPED_TRACE(r.file);
        std::ofstream(dir_ / r.file) << "old\n";
        const std::string arguments = (*r.arguments ? std::string(r.arguments) : model) + r.file;
        const run_result failed = run(arguments, ">stdout", full);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.err.find(std::string(r.file) + ": not written (nothing was replaced): "
                                                        "File too large."),
                  std::string::npos)
            << failed.err;
        EXPECT_EQ(slurp(dir_ / r.file), "old\n");
        kept.push_back(r.file);
        EXPECT_EQ(strays(kept), std::vector<std::string>{});
    }
}

TEST_F(LabOutputs, OutputsAreCheckedBeforeTheWork) {
    std::ofstream(dir_ / "taken.csv") << "taken\n";
    struct row {
        const char* arguments;
        int status;
        const char* error;
    };
    const row rows[] = {
        {"fit folded.txt --residuals r.csv --write-data ./r.csv", 2,
         "--residuals and --write-data: both write to the same file"},
        {"fit folded.txt --residuals -", 2, "the report and --residuals: both write to standard"},
        {"period good.csv --periodogram -", 2,
         "the report and --periodogram: both write to standard output"},
        {"fit folded.txt --residuals r.csv --write-data taken.csv", 1,
         "taken.csv: the file exists; --force overwrites it."},
        {"period good.csv --periodogram taken.csv", 1, "taken.csv: the file exists"},
        {"plot folded.txt --fit -o .", 2, "must end in .png, .svg or .pdf"},
        {"plot folded.txt --fit -o sub.png", 1, "sub.png: this is a folder; name a file in it."},
    };
    fs::create_directory(dir_ / "sub.png");
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments);
        const run_result result = run(r.arguments);
        EXPECT_EQ(result.status, r.status);
        EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
        // nothing was worked out: no report, and no other output written
        EXPECT_EQ(slurp(dir_ / "stdout"), "");
        EXPECT_FALSE(fs::exists(dir_ / "r.csv"));
    }
}

// SIGTERM while the output is being made removes its temporary file; kill -9, which nothing can
// catch, still never leaves a cut or empty file under the name.
TEST_F(LabOutputs, AKilledCommandLeavesNoFileUnderTheName) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        fs::remove(dir_ / "out.csv");
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(input[0], 0);
            close(input[1]);
            if (chdir(dir_.c_str()) == 0) {
                execl(DORVANE_LAB, DORVANE_LAB, "fold", "-", "--period", "1.5", "--epoch", "0",
                      "-o", "out.csv", static_cast<char*>(nullptr));
            }
            _exit(127);
        }
        close(input[0]);
        // half a table, and the command waits for the rest with its output begun
        const std::string half = "time,flux\n1,1\n2,0.9\n3,";
        ASSERT_EQ(write(input[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
        int status = 0;
        while (strays({"good.csv", "folded.txt", "stdout", "stderr"}).empty()) {
            ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "ended before its output began";
            std::this_thread::yield(); // until the temporary file is there
        }
        kill(child, signal_number);
        waitpid(child, &status, 0);
        close(input[1]);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
        const std::vector<std::string> left =
            strays({"good.csv", "folded.txt", "stdout", "stderr"});
        if (signal_number == SIGKILL) {
            for (const std::string& name : left) { // only the temporary file, under its own name
                EXPECT_EQ(name.rfind(".out.csv.", 0), 0u) << name;
                fs::remove(dir_ / name);
            }
        } else {
            EXPECT_EQ(left, std::vector<std::string>{});
        }
    }
}

} // namespace
