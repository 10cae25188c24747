// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace dorvane::lab {

// A table that grows one row at a time and is read back to resume (the survey's): the one output
// not made through a temporary file. Each row is one checked write(2) of the whole row straight
// to the file, O_APPEND, with no buffer of ours to lose on a kill and no fsync, so that a run
// stopped at any moment leaves whole rows plus at most one cut last row.
class output_append {
public:
    // Opens path for appending, creating it when missing. Throws input_error naming path.
    explicit output_append(const std::string& path);
    ~output_append();
    output_append(const output_append&) = delete;
    output_append& operator=(const output_append&) = delete;

    // Appends row as it is (the caller ends it with '\n'). Throws input_error with the reason.
    void append(std::string_view row);
    // Closes and checks the close. Throws input_error.
    void close();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace dorvane::lab
