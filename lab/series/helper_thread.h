// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace dorvane::lab {

// A second thread for a share of a loop's work, started once and handed one job at a time.
class helper_thread {
public:
    helper_thread();
    // Waits for a job handed over and not yet waited for.
    ~helper_thread();
    helper_thread(const helper_thread&) = delete;
    helper_thread& operator=(const helper_thread&) = delete;

    // Starts job on the thread; the last job must have been waited for.
    void run(std::function<void()> job);
    // Waits for the job; rethrows what it threw.
    void wait();

    // The CPUs this process may run on (its affinity), at least 1.
    static unsigned usable_cpus();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool quit_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace dorvane::lab
