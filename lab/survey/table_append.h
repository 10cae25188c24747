// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace dorvane::lab {

// A table that grows one row at a time and survives being killed between rows: the file is
// opened with O_APPEND, and each row goes out in one write(2) whose length is checked, so what
// is on disk is always whole rows and at most one row cut short (a full disk, a crash), which
// the reader of the table drops. Rows from any thread.
class table_append {
public:
    enum class start { fresh, replace, resume };
    // fresh: refuses an existing file; replace: empties an existing file; resume: adds to it.
    // A path that exists but is not a regular file is refused. Throws input_error.
    table_append(const std::string& path, start how);
    ~table_append();
    table_append(const table_append&) = delete;
    table_append& operator=(const table_append&) = delete;

    // Appends line and a line end. Throws input_error naming the file and the reason.
    void append(std::string_view line);
    // Closes the file, checked: some file systems report a failed write only here.
    void close();

private:
    std::string path_;
    int fd_ = -1;
    std::mutex mutex_;
};

} // namespace dorvane::lab
