// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace dorvane::lab {

// One line on standard error that tells how far a long job has come, redrawn in place.
// Drawn only when standard error is a terminal and the user did not ask for quiet, so pipes and
// log files never see it. Any thread may report; redraws are limited to a few a second, and a
// thread that finds another one drawing moves on without waiting.
//
// Two shapes of job: items done of a total (files of a survey: done, failures, rate, time
// left), or a fraction done (one period search).
class progress_line {
public:
    // label starts the line ("survey", "period"); unit names the items ("files"), empty for a
    // job that reports a fraction. enabled: progress_wanted() unless a test says otherwise.
    progress_line(std::string label, std::size_t total, std::string unit, bool enabled);
    ~progress_line();
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // count more items done, failed ones among them
    void advance(std::size_t done = 1, std::size_t failed = 0);
    // the fraction done of a job without items, in [0, 1]
    void fraction(double done);
    // clears the line; the destructor does it too
    void finish();

    bool enabled() const { return enabled_; }

    // The text of the line as it would be drawn now (without the carriage return).
    std::string text() const;

private:
    void draw(bool force);

    std::string label_;
    std::size_t total_;
    std::string unit_;
    bool enabled_;
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> failed_{0};
    std::atomic<double> fraction_{0.0};
    std::chrono::steady_clock::time_point start_;
    std::mutex draw_mutex_;
    std::chrono::steady_clock::time_point last_draw_{};
    std::size_t drawn_width_ = 0;
    bool finished_ = false;
};

// True when standard error is a terminal and quiet is false.
bool progress_wanted(bool quiet);

// "1h02m", "3m05s", "12s": a duration for the progress line.
std::string progress_duration(double seconds);

} // namespace dorvane::lab
