// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/output/output_append.h"

#include "lab/input_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace dorvane::lab {

output_append::output_append(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        throw input_error(path + ": cannot be opened to add rows: " + std::strerror(errno) + ".");
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0 || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
        ::close(std::exchange(fd_, -1));
        throw input_error(path + ": this is not a file; dorvane-lab does not write into it.");
    }
}

output_append::~output_append() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void output_append::append(std::string_view row) {
    if (fd_ < 0) {
        throw input_error(path_ + ": a row added after the file was closed.");
    }
    const std::size_t total = row.size();
    while (!row.empty()) {
        const ssize_t n = ::write(fd_, row.data(), row.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            throw input_error(path_ + ": a row could not be added" +
                              (row.size() < total ? " whole" : "") + ": " + std::strerror(error) +
                              ".");
        }
        row.remove_prefix(static_cast<std::size_t>(n));
    }
}

void output_append::close() {
    if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
        throw input_error(
            path_ + ": the last rows may not have been written: " + std::strerror(errno) + ".");
    }
}

} // namespace dorvane::lab
