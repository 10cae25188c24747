// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace dorvane::lab {

namespace {

// Redraws at most this often: a terminal that is written to for every file slows the job.
constexpr auto redraw_interval = std::chrono::milliseconds(200);

} // namespace

bool progress_wanted(bool quiet) {
    return !quiet && isatty(STDERR_FILENO) == 1;
}

std::string progress_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) {
        return "?";
    }
    // beyond a few days the figure is no longer useful
    if (seconds >= 100.0 * 3600.0) {
        return ">99h";
    }
    const long whole = std::lround(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, (whole / 60) % 60);
    } else if (whole >= 60) {
        std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lds", whole);
    }
    return text;
}

progress_line::progress_line(std::string label, std::size_t total, std::string unit, bool enabled)
    : label_(std::move(label)), total_(total), unit_(std::move(unit)), enabled_(enabled),
      start_(std::chrono::steady_clock::now()) {}

progress_line::~progress_line() {
    finish();
}

void progress_line::advance(std::size_t done, std::size_t failed) {
    done_.fetch_add(done, std::memory_order_relaxed);
    failed_.fetch_add(failed, std::memory_order_relaxed);
    draw(false);
}

void progress_line::fraction(double done) {
    fraction_.store(std::clamp(std::isfinite(done) ? done : 0.0, 0.0, 1.0),
                    std::memory_order_relaxed);
    draw(false);
}

std::string progress_line::text() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::ostringstream line;
    line << label_ << ": ";
    if (unit_.empty()) {
        const double f = fraction_.load(std::memory_order_relaxed);
        line << static_cast<int>(std::floor(100.0 * f)) << " % done";
        if (f > 0.02 && seconds > 1.0) {
            line << ", " << progress_duration(seconds * (1.0 - f) / f) << " left";
        }
        return line.str();
    }
    const std::size_t done = done_.load(std::memory_order_relaxed);
    const std::size_t failed = failed_.load(std::memory_order_relaxed);
    line << done << '/' << total_ << ' ' << unit_;
    if (failed > 0) {
        line << ", " << failed << " failed";
    }
    if (done > 0 && seconds > 0.5) {
        const double rate = static_cast<double>(done) / seconds;
        line.precision(rate < 10.0 ? 2 : 3);
        line << ", " << rate << ' ' << unit_ << "/s";
        if (total_ > done) {
            line << ", " << progress_duration(static_cast<double>(total_ - done) / rate) << " left";
        }
    }
    return line.str();
}

void progress_line::draw(bool force) {
    if (!enabled_) {
        return;
    }
    std::unique_lock lock(draw_mutex_, std::defer_lock);
    if (force) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return; // another thread is drawing
    }
    if (finished_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < redraw_interval) {
        return;
    }
    last_draw_ = now;
    const std::string line = text();
    // pad over what the last line left on screen
    const std::size_t pad = drawn_width_ > line.size() ? drawn_width_ - line.size() : 0;
    std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(stderr);
    drawn_width_ = line.size();
}

void progress_line::finish() {
    if (!enabled_) {
        return;
    }
    const std::lock_guard lock(draw_mutex_);
    if (finished_) {
        return;
    }
    finished_ = true;
    if (drawn_width_ > 0) {
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_width_), "");
        std::fflush(stderr);
    }
}

} // namespace dorvane::lab
