// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dorvane::lab {

// A line longer than this without a line end is not a table's line (endless input, a binary
// file without NULs).
inline constexpr std::size_t max_line_bytes = std::size_t{1} << 20;

// The lines of a text, from memory or read block by block from a file descriptor (a file, a
// pipe or a FIFO, read to its end), so that a large table never sits whole in memory. A line
// is returned without its "\n" or "\r\n". The text is refused, with source named, when it holds
// a NUL byte (binary data), is UTF-16, ends its lines in CR only, or has a line longer than
// max_line_bytes. A UTF-8 byte-order mark is skipped.
class line_source {
public:
    line_source(std::string_view text, std::string source);
    // Reads fd (not closed here) after the bytes already taken from it.
    line_source(int fd, std::string already_read, std::string source);
    line_source(const line_source&) = delete;
    line_source& operator=(const line_source&) = delete;

    // The next line; false at the end. The view holds until the next call.
    bool next(std::string_view& line);
    // The whole lines ahead, about `most` bytes of them (at least one line when it is shorter
    // than max_line_bytes), without taking them; each ends in "\n", but the last line of the
    // input may not. With stop, they end before the first line holding it. Empty at the end of
    // the input, when the next line holds stop, and when it is too long (next() then names it).
    // The view holds until the next call of next() or lines_ahead().
    std::string_view lines_ahead(std::size_t most, char stop = 0);
    // Takes the first bytes of what lines_ahead() returned, which hold count lines.
    void take(std::size_t bytes, long count);
    // Reads one more block after the text held when the buffer has room for it where it is, so
    // that the views lines_ahead() gave stay valid (another thread may be reading them): the
    // read overlaps their parsing. A failure waits until the text before it has been taken.
    void read_ahead();
    // The number of the line last returned, counting from 1.
    long line_number() const { return line_; }
    const std::string& source() const { return source_; }
    // The size of the whole input when known (a regular file), else 0.
    std::size_t size_hint() const { return size_hint_; }
    void set_size_hint(std::size_t bytes) { size_hint_ = bytes; }

private:
    void check_start(std::string_view start) const;
    void check_block(std::string_view block) const;
    bool fill(); // reads one more block; false at the end of the input
    void start();

    std::string source_;
    std::string_view text_;          // memory: the whole text; fd: the unread part of buffer_
    std::unique_ptr<char[]> buffer_; // fd: room for a longest line and a block after it
    std::size_t capacity_ = 0;
    int fd_ = -1;
    bool at_end_ = true;
    bool started_ = false;
    long line_ = 0;
    std::size_t size_hint_ = 0;
    std::string failure_; // from read_ahead(), thrown when the text before it is used up
};

} // namespace dorvane::lab
