// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/output/file_output.h"

#include "lab/input_error.h"
#include "lab/output/place_file.h"
#include "lab/output/standard_output.h"
#include "lab/output/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace dorvane::lab {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
    return std::strerror(error);
}

// The folder part of a name ("." when it has none) and the name in it.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A temporary name beside name: ".NAME.XXXXXX", NAME cut (on a character boundary) so that the
// whole stays within the longest name a folder takes.
std::string temporary_template(const std::string& folder, const std::string& name) {
    constexpr std::size_t longest = NAME_MAX;
    constexpr std::size_t added = 1 + 7; // "." before, ".XXXXXX" after
    std::size_t keep = std::min(name.size(), longest - added);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
        --keep; // not inside a UTF-8 sequence
    }
    return (folder == "/" ? "" : folder) + "/." + name.substr(0, keep) + ".XXXXXX";
}

mode_t creation_mode() {
    static const mode_t mask = [] {
        // Linux shows the umask; setting it to read it would race with threads making files.
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Umask:", 0) == 0) {
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
            }
        }
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return 0666 & ~mask;
}

} // namespace

output_file::output_file(const std::string& path, bool force) : path_(path), force_(force) {
    if (path == "-") {
        to_stdout_ = true;
        return;
    }
    if (path.empty() || path.back() == '/') {
        throw input_error(path + ": this names a folder; name a file.");
    }
    struct stat followed {};
    if (stat(path.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode)) {
        if (S_ISDIR(followed.st_mode)) {
            throw input_error(path + ": this is a folder; name a file in it.");
        }
        if (!S_ISCHR(followed.st_mode) && !S_ISFIFO(followed.st_mode)) {
            throw input_error(path + ": this is neither a file nor a character device or a "
                                     "pipe; dorvane-lab does not write into it.");
        }
        // /dev/null, a terminal, a pipe: written into as they are, never replaced
        fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            throw input_error(path + ": " + reason(errno) + ".");
        }
        return;
    }
    // Follow symbolic links to the file they name: that file is replaced, the links stay.
    target_ = path;
    bool exists = false;
    struct stat st {};
    for (int hops = 0;; ++hops) {
        if (lstat(target_.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                throw input_error(path + ": " + reason(errno) + ".");
            }
            break; // a new file, or a link to one still to be made
        }
        exists = true;
        if (!S_ISLNK(st.st_mode)) {
            break;
        }
        if (hops == 40) {
            throw input_error(path + ": " + reason(ELOOP) + ".");
        }
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(target_.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
            throw input_error(path + ": the symbolic link cannot be read.");
        }
        const std::string named(link.data(), static_cast<std::size_t>(length));
        target_ = named.front() == '/' ? named : folder_and_name(target_).first + "/" + named;
        if (target_.back() == '/') {
            throw input_error(path + ": the symbolic link names a folder; name a file.");
        }
    }
    const bool regular = exists && S_ISREG(st.st_mode);
    if (exists && !regular && !S_ISLNK(st.st_mode)) { // changed since it was looked at
        throw input_error(path + ": this is not a file; dorvane-lab does not write into it.");
    }
    if (exists && !force) {
        throw input_error(path + ": the file exists; --force overwrites it.");
    }
    mode_ = regular ? (st.st_mode & 07777) : creation_mode();
    const auto [folder, name] = folder_and_name(target_);
    std::string pattern = temporary_template(folder, name);
    const temporary_file made = temporary_create(pattern);
    if (made.fd < 0) {
        throw input_error(path + ": no file can be made in " + folder + ": " + reason(errno) + ".");
    }
    fd_ = made.fd;
    slot_ = made.slot;
    temporary_ = pattern;
}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)), fd_(std::exchange(other.fd_, -1)),
      slot_(std::exchange(other.slot_, -1)), force_(other.force_), to_stdout_(other.to_stdout_),
      committed_(std::exchange(other.committed_, true)), mode_(other.mode_) {
    other.temporary_.clear();
}

output_file::~output_file() {
    discard();
}

void output_file::discard() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_forget(slot_);
        temporary_.clear();
        slot_ = -1;
    }
}

void output_file::fail(const std::string& what, int error) {
    discard();
    throw input_error(path_ + ": " + what + ": " + reason(error) + ".");
}

void output_file::write(std::string_view bytes) {
    if (to_stdout_) {
        stdout_write(bytes);
        return;
    }
    if (fd_ < 0) {
        throw input_error(path_ + ": written after it was closed.");
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(temporary_.empty() ? "not written whole" : "not written (nothing was replaced)",
                 n < 0 ? errno : ENOSPC);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void output_file::commit() {
    if (to_stdout_ || committed_) {
        committed_ = true;
        return;
    }
    if (fd_ < 0) {
        throw input_error(path_ + ": committed after a failure.");
    }
    if (temporary_.empty()) { // a stream: nothing to put in place
        const int fd = std::exchange(fd_, -1);
        if (close(fd) != 0 && errno != EINTR) {
            fail("not written whole", errno);
        }
        committed_ = true;
        return;
    }
    const char* kept = " (nothing was replaced)";
    if (fchmod(fd_, mode_) != 0) {
        fail(std::string("its permissions could not be set") + kept, errno);
    }
    // Write errors of network file systems show only here.
    if (fsync(fd_) != 0 && errno != EINVAL) {
        fail(std::string("not written") + kept, errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0 && errno != EINTR) {
        fail(std::string("not written") + kept, errno);
    }
    int error = 0;
    if (force_) {
        error = rename(temporary_.c_str(), target_.c_str()) == 0 ? 0 : errno;
    } else {
        error = place_without_replacing(temporary_, target_);
    }
    if (error == EEXIST) {
        discard();
        throw input_error(path_ + ": the file exists (it appeared while this one was written; "
                                  "it was left as it is); --force overwrites it.");
    }
    if (error != 0) {
        fail("could not be put in place", error);
    }
    temporary_forget(slot_);
    slot_ = -1;
    temporary_.clear();
    committed_ = true;
}

void file_write_whole(const std::string& path, const std::string& text, bool force) {
    output_file out(path, force);
    out.write(text);
    out.commit();
}

bool output_same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return a == b;
    }
    std::error_code ec_a;
    std::error_code ec_b;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec_a), ec_a);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec_b), ec_b);
    if (!ec_a && !ec_b && ca == cb) {
        return true;
    }
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace dorvane::lab
