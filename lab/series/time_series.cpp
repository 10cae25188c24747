// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/time_series.h"

#include "lab/input_error.h"
#include "lab/series/line_source.h"
#include "lab/series/series_fields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace dorvane::lab {

namespace {

// A compressed file unpacks into memory; more than this is not a light curve but a bomb.
constexpr std::size_t max_unpacked_bytes = std::size_t{2} << 30;
constexpr std::size_t head_bytes = 65536;

struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd > 0) {
            ::close(fd);
        }
    }
};

std::string errno_text() {
    return std::strerror(errno);
}

// Appends up to `most` bytes from fd to bytes; false at the end of the input.
bool read_more(int fd, std::string& bytes, std::size_t most, const std::string& source) {
    const std::size_t had = bytes.size();
    bytes.resize(had + most);
    ssize_t got = 0;
    do {
        got = ::read(fd, bytes.data() + had, most);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        bytes.resize(had);
        throw input_error(source + ": the file could not be read (" + errno_text() + ").");
    }
    bytes.resize(had + static_cast<std::size_t>(got));
    return got > 0;
}

// The first bytes, enough to tell FITS, gzip and text apart.
std::string read_head(int fd, const std::string& source) {
    std::string head;
    while (head.size() < head_bytes && read_more(fd, head, head_bytes - head.size(), source)) {
    }
    return head;
}

std::string read_rest(int fd, std::string bytes, const std::string& source) {
    while (read_more(fd, bytes, std::size_t{1} << 20, source)) {
        if (bytes.size() > max_unpacked_bytes) {
            throw input_error(source + ": more than 2 GiB, too large to hold in memory.");
        }
    }
    return bytes;
}

// Unpacks a gzip stream (one member or several), the head already read, the rest from fd.
std::string gunzip(int fd, std::string head, const std::string& source) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        throw input_error(source + ": out of memory.");
    }
    struct ender {
        z_stream& z;
        ~ender() { inflateEnd(&z); }
    } end{z};
    std::string out;
    std::string in = std::move(head);
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    bool member_ended = false;
    while (true) {
        if (z.avail_in == 0) {
            in.clear();
            if (!read_more(fd, in, std::size_t{1} << 20, source)) {
                if (member_ended) {
                    return out;
                }
                throw input_error(source + ": the compressed file is cut short.");
            }
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
        }
        if (member_ended) {
            // another member may follow; anything else after the data is padding
            if (z.next_in[0] != 0x1f) {
                return out;
            }
            inflateReset(&z);
            member_ended = false;
        }
        const std::size_t had = out.size();
        out.resize(had + (std::size_t{1} << 20));
        z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
        z.avail_out = static_cast<uInt>(out.size() - had);
        const int status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
        if (out.size() > max_unpacked_bytes) {
            throw input_error(source + ": it unpacks to more than 2 GiB, more than a light curve "
                                       "needs; unpack it yourself if it is one.");
        }
        if (status == Z_STREAM_END) {
            member_ended = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            throw input_error(source + ": the compressed data are damaged (" +
                              (z.msg ? z.msg : "zlib error") + ").");
        }
    }
}

bool is_fits(std::string_view head) {
    // A FITS file starts with its primary header, whose first card is SIMPLE.
    return head.starts_with("SIMPLE  ");
}

time_series read_from(int fd, const std::string& path, const std::string& source, bool regular,
                      const series_options& options) {
    std::string head = read_head(fd, source);
    if (head.starts_with("\x1f\x8b")) {
        std::string bytes = gunzip(fd, std::move(head), source);
        if (is_fits(bytes)) {
            return fits_memory_read(std::move(bytes), source, options);
        }
        line_source lines(bytes, source);
        return table_read(lines, options);
    }
    if (is_fits(head)) {
        if (regular) {
            return fits_table_read(path, options);
        }
        return fits_memory_read(read_rest(fd, std::move(head), source), source, options);
    }
    line_source lines(fd, std::move(head), source);
    struct stat status {};
    if (regular && ::fstat(fd, &status) == 0 && status.st_size > 0) {
        lines.set_size_hint(static_cast<std::size_t>(status.st_size));
    }
    return table_read(lines, options);
}

} // namespace

time_series time_series_read(const std::string& path, const series_options& options) {
    try {
        if (path == "-") {
            return read_from(STDIN_FILENO, path, "standard input", false, options);
        }
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                throw input_error(path + ": there is no such file.");
            }
            throw input_error(path + ": the file cannot be opened for reading (" + errno_text() +
                              ").");
        }
        if (S_ISDIR(status.st_mode)) {
            throw input_error(path + ": this is a folder, not a file.");
        }
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISSOCK(status.st_mode)) {
            // /dev/zero and /dev/urandom never end; a table is a file, a pipe or a FIFO
            throw input_error(path + ": this is a device, not a file.");
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw input_error(path + ": the file cannot be opened for reading (" + errno_text() +
                              ").");
        }
        const fd_closer closer{fd};
        return read_from(fd, path, path, S_ISREG(status.st_mode), options);
    } catch (const std::bad_alloc&) {
        throw input_error((path == "-" ? std::string("standard input") : path) +
                          ": there is not enough memory to read it.");
    }
}

} // namespace dorvane::lab
