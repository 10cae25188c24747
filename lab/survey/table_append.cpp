// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/survey/table_append.h"

#include "lab/input_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dorvane::lab {

table_append::table_append(const std::string& path, start how) : path_(path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        throw input_error(path + ": not a regular file; a survey table must be one");
    }
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
    if (how == start::fresh) {
        flags |= O_EXCL;
    } else if (how == start::replace) {
        flags |= O_TRUNC;
    }
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw input_error(path + " exists: --resume goes on with it, --force starts it over");
        }
        throw input_error("cannot write " + path + ": " + std::strerror(error));
    }
}

table_append::~table_append() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void table_append::close() {
    const std::lock_guard lock(mutex_);
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        throw input_error("cannot write " + path_ + ": " + std::strerror(errno));
    }
}

void table_append::append(std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    const std::lock_guard lock(mutex_);
    if (fd_ < 0) {
        throw input_error("cannot write " + path_ + ": it is closed");
    }
    ssize_t written = 0;
    do {
        written = ::write(fd_, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        throw input_error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    if (static_cast<std::size_t>(written) != bytes.size()) {
        // a part of the row reached the file: the next --resume drops it
        throw input_error("cannot write " + path_ + ": the disk took only part of a row");
    }
}

} // namespace dorvane::lab
