// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/output/temporary_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace dorvane::lab {

namespace {

enum slot_state : int { slot_free, slot_filling, slot_ready };

struct slot {
    std::atomic<int> state{slot_free};
    char path[PATH_MAX];
};

constexpr int slot_count = 32;
slot registry[slot_count];

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[sizeof caught / sizeof caught[0]];

void remove_registered() noexcept {
    for (slot& s : registry) {
        if (s.state.load() == slot_ready) {
            unlink(s.path);
        }
    }
}

extern "C" void temporary_files_on_signal(int signal_number) {
    remove_registered();
    for (std::size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
        if (caught[i] == signal_number) {
            sigaction(signal_number, &previous[i], nullptr);
        }
    }
    // Delivered once this handler returns: to the handler found in place, or the default.
    raise(signal_number);
}

extern "C" void temporary_files_at_exit() {
    remove_registered();
}

void handlers_install() {
    for (std::size_t i = 0; i < sizeof caught / sizeof caught[0]; ++i) {
        struct sigaction action {};
        action.sa_handler = temporary_files_on_signal;
        sigemptyset(&action.sa_mask);
        sigaction(caught[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) { // a background job keeps ignoring SIGINT
            sigaction(caught[i], &action, nullptr);
        }
    }
    std::atexit(temporary_files_at_exit);
}

} // namespace

int temporary_register(const std::string& path) noexcept {
    static std::once_flag installed;
    try {
        std::call_once(installed, handlers_install);
    } catch (...) {
        return -1;
    }
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (int i = 0; i < slot_count; ++i) {
        int expected = slot_free;
        if (registry[i].state.compare_exchange_strong(expected, slot_filling)) {
            std::memcpy(registry[i].path, path.c_str(), path.size() + 1);
            registry[i].state.store(slot_ready);
            return i;
        }
    }
    return -1;
}

temporary_file temporary_create(std::string& pattern) noexcept {
    sigset_t held;
    sigset_t before;
    sigemptyset(&held);
    for (const int signal_number : caught) {
        sigaddset(&held, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &held, &before);
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    const int saved = errno;
    const int slot = fd >= 0 ? temporary_register(pattern) : -1;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = saved;
    return {fd, slot};
}

void temporary_forget(int slot) noexcept {
    if (slot >= 0 && slot < slot_count) {
        registry[slot].state.store(slot_free);
    }
}

} // namespace dorvane::lab
