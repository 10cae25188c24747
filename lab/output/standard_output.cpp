// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/output/standard_output.h"

#include "lab/input_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace dorvane::lab {

namespace {

// std::cout's buffer: writes to descriptor 1 and keeps the reason of the first failure, which
// the stream itself forgets (and stdio's buffer loses along with the bytes).
class checked_buffer : public std::streambuf {
public:
    checked_buffer() { setp(space_, space_ + sizeof space_); }
    int error() const { return error_; }
    bool wrote() const { return wrote_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const char* next = pbase();
        while (next < pptr()) {
            const ssize_t n = write(STDOUT_FILENO, next, static_cast<std::size_t>(pptr() - next));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                if (error_ == 0) {
                    error_ = n < 0 ? errno : ENOSPC;
                }
                break;
            }
            wrote_ = true;
            next += n;
        }
        setp(space_, space_ + sizeof space_); // what could not be written is lost
        return error_ == 0;
    }

    char space_[1 << 16];
    int error_ = 0;
    bool wrote_ = false;
};

// Never destroyed: std::cout is flushed at exit, after every static of ours is gone.
checked_buffer* const buffer = new checked_buffer;

std::string failure(int error) {
    return std::string("standard output: ") + std::strerror(error) + ".";
}

} // namespace

void standard_streams_guard() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free number, which is fd
            const int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (opened != fd && opened >= 0) {
                close(opened);
            }
        }
    }
    std::cout.rdbuf(buffer);
}

void stdout_write(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (buffer->error() != 0 || !std::cout) {
        throw input_error(failure(buffer->error() != 0 ? buffer->error() : EIO));
    }
}

std::string stdout_close() {
    std::cout.flush();
    std::fflush(stdout);
    if (buffer->error() != 0 || !std::cout || std::ferror(stdout)) {
        return failure(buffer->error() != 0 ? buffer->error() : EIO);
    }
    // Write errors of network file systems can show only when the file is closed.
    if (close(STDOUT_FILENO) != 0 && errno != EINTR && (buffer->wrote() || errno != EBADF)) {
        return failure(errno);
    }
    return {};
}

} // namespace dorvane::lab
