// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Every file dorvane-lab writes goes through here, and appears whole or not at all (the protocol
// of git's lockfile and tempfile):
// 1. Opening looks at the name once, before any work, so that a wrong name costs nothing: a
//    folder, a block device or a socket is refused; an existing file is refused unless force;
//    a character device or a FIFO (/dev/null, a pipe) is written into as a stream and never
//    replaced; a symbolic link is followed, and the file it names is replaced in its own folder,
//    the link kept.
// 2. The bytes go to a temporary file made beside the target by mkstemp (O_CREAT | O_EXCL, an
//    unpredictable name, never through a symbolic link). It is registered so that SIGINT and
//    SIGTERM remove it, and the destructor removes it on every failure.
// 3. commit() checks every write, fsyncs and closes (checked too), and renames the file onto the
//    name: over it with force; without force with RENAME_NOREPLACE, or link + unlink where the
//    file system refuses the flag (NFS), so that a file that appeared meanwhile is never replaced.
//    There is no separate existence check to race with.
// Until commit() succeeds an existing file is untouched. "-" is standard output, checked.
// A table that grows one row at a time (output_append) is the one exception.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace dorvane::lab {

class output_file {
public:
    // Throws input_error naming path when it cannot be written.
    output_file(const std::string& path, bool force);
    ~output_file();
    output_file(output_file&& other) noexcept;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    output_file& operator=(output_file&&) = delete;

    void write(std::string_view bytes);
    // Puts the file in place. Throws input_error; the temporary file is gone either way.
    void commit();
    const std::string& path() const { return path_; }

private:
    void discard() noexcept;
    [[noreturn]] void fail(const std::string& what, int error);

    std::string path_;      // as the user typed it
    std::string target_;    // the name replaced: path_ with symbolic links followed
    std::string temporary_; // empty when writing into a stream
    int fd_ = -1;
    int slot_ = -1; // in the registry of temporary files
    bool force_ = false;
    bool to_stdout_ = false;
    bool committed_ = false;
    mode_t mode_ = 0;
};

// output_file in one call: opens path, writes text, commits. Throws input_error.
void file_write_whole(const std::string& path, const std::string& text, bool force);

// Whether two output names end in the same file ("-" is standard output), so that one command
// writing both would lose one of them.
bool output_same_file(const std::string& a, const std::string& b);

} // namespace dorvane::lab
