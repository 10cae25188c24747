// SPDX-License-Identifier: GPL-3.0-or-later
#include "lab/series/line_source.h"

#include "lab/input_error.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dorvane::lab {

namespace {

constexpr std::size_t block_bytes = std::size_t{1} << 20;
// Blocks read ahead of the lines being parsed; only the pages written are ever touched.
constexpr std::size_t ahead_blocks = 4;

// One read(2), again when interrupted; -1 with errno on failure.
ssize_t read_once(int fd, char* into, std::size_t most) {
    ssize_t got = 0;
    do {
        got = ::read(fd, into, most);
    } while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

line_source::line_source(std::string_view text, std::string source)
    : source_(std::move(source)), text_(text), size_hint_(text.size()) {}

line_source::line_source(int fd, std::string already_read, std::string source)
    : source_(std::move(source)),
      buffer_(new char[already_read.size() + max_line_bytes + (1 + ahead_blocks) * block_bytes]),
      capacity_(already_read.size() + max_line_bytes + (1 + ahead_blocks) * block_bytes), fd_(fd),
      at_end_(false) {
    std::memcpy(buffer_.get(), already_read.data(), already_read.size());
    text_ = std::string_view(buffer_.get(), already_read.size());
}

void line_source::check_start(std::string_view start) const {
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") ||
        (start.size() >= 2 && (start[0] == '\0' || start[1] == '\0'))) {
        throw input_error(source_ +
                          ": this is UTF-16 text; save it as UTF-8 (iconv -f UTF-16 -t UTF-8).");
    }
    const std::string_view head = start.substr(0, 65536);
    if (head.find('\n') == std::string_view::npos && head.find('\r') != std::string_view::npos) {
        throw input_error(source_ + ": its lines end in a carriage return alone (an old Mac "
                                    "text file); turn them into line feeds (tr '\\r' '\\n').");
    }
}

void line_source::check_block(std::string_view block) const {
    if (!block.empty() && std::memchr(block.data(), '\0', block.size()) != nullptr) {
        throw input_error(source_ + ": this is not a text table (it holds binary data).");
    }
}

bool line_source::fill() {
    if (!failure_.empty()) {
        throw input_error(failure_);
    }
    if (at_end_) {
        return false;
    }
    // Keep the unread part (at most a longest line), then read a block after it.
    const std::size_t kept = text_.size();
    std::memmove(buffer_.get(), text_.data(), kept);
    const std::size_t room = std::min(block_bytes, capacity_ - kept);
    const ssize_t got = read_once(fd_, buffer_.get() + kept, room);
    if (got < 0) {
        const int error = errno;
        throw input_error(source_ + ": the file could not be read to the end (" +
                          std::strerror(error) + ").");
    }
    text_ = std::string_view(buffer_.get(), kept + static_cast<std::size_t>(got));
    if (got == 0) {
        at_end_ = true;
        return false;
    }
    check_block(text_.substr(kept));
    return true;
}

void line_source::start() {
    started_ = true;
    // Enough of the start to tell UTF-16 and CR-only files and to skip a byte-order mark.
    while (text_.size() < 4 && fill()) {
    }
    check_start(text_);
    check_block(text_); // in memory the whole text; from a file what was read so far
    if (text_.starts_with("\xEF\xBB\xBF")) {
        text_.remove_prefix(3);
    }
}

std::string_view line_source::lines_ahead(std::size_t most, char stop) {
    if (!started_) {
        start();
    }
    if (text_.find('\n') == std::string_view::npos) {
        // What is left is part of a line at most: read on. The loop ends as a line longer than
        // the buffer's room fills it up.
        while (text_.size() <= max_line_bytes && fill() &&
               text_.find('\n') == std::string_view::npos) {
        }
    }
    if (stop != 0) {
        // Looked for only as far as the run may go, so that a stop in every line costs a line.
        const std::size_t at = text_.substr(0, std::min(most, text_.size())).find(stop);
        if (at != std::string_view::npos) {
            const std::size_t line_start = text_.rfind('\n', at);
            return text_.substr(0, line_start == std::string_view::npos ? 0 : line_start + 1);
        }
    }
    std::size_t end = text_.size();
    if (end > most || !at_end_) {
        // up to the last line end within most bytes, else the end of the first line
        const std::size_t last = text_.substr(0, std::min(most, text_.size())).rfind('\n');
        end = last != std::string_view::npos ? last + 1 : text_.find('\n');
        if (end == std::string_view::npos) {
            return at_end_ && text_.size() <= max_line_bytes ? text_ : std::string_view();
        }
        if (last == std::string_view::npos) {
            ++end;
        }
    }
    return text_.substr(0, end);
}

void line_source::read_ahead() {
    if (at_end_ || !failure_.empty()) {
        return;
    }
    const auto used = static_cast<std::size_t>(text_.data() - buffer_.get()) + text_.size();
    char* const end = buffer_.get() + used;
    if (capacity_ - used < block_bytes) {
        return;
    }
    const ssize_t got = read_once(fd_, end, block_bytes);
    if (got < 0) {
        const int error = errno;
        failure_ =
            source_ + ": the file could not be read to the end (" + std::strerror(error) + ").";
        return;
    }
    if (got == 0) {
        at_end_ = true;
        return;
    }
    const std::string_view block(end, static_cast<std::size_t>(got));
    try {
        check_block(block);
    } catch (const input_error& e) {
        failure_ = e.what();
        return;
    }
    text_ = std::string_view(text_.data(), text_.size() + block.size());
}

void line_source::take(std::size_t bytes, long count) {
    text_.remove_prefix(bytes);
    line_ += count;
}

bool line_source::next(std::string_view& line) {
    if (!started_) {
        start();
    }
    std::size_t searched = 0;
    while (true) {
        const std::size_t end = text_.find('\n', searched);
        if (end != std::string_view::npos) {
            line = text_.substr(0, end);
            text_.remove_prefix(end + 1);
            break;
        }
        if (text_.size() > max_line_bytes) {
            throw input_error(source_ + ": line " + std::to_string(line_ + 1) +
                              " runs on for more than 1 MiB without a line end.");
        }
        searched = text_.size();
        if (!fill()) {
            if (text_.empty()) {
                return false;
            }
            line = text_;
            text_ = {};
            break;
        }
    }
    if (line.size() > max_line_bytes) {
        throw input_error(source_ + ": line " + std::to_string(line_ + 1) +
                          " runs on for more than 1 MiB without a line end.");
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    ++line_;
    return true;
}

} // namespace dorvane::lab
