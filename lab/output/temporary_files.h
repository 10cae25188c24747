// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace dorvane::lab {

// Temporary files to remove when SIGINT or SIGTERM stops the program, or exit() ends it before
// their owners could. The handlers only unlink names stored here beforehand, which keeps them
// async-signal-safe; a handler found in place is called after them, and an ignored signal stays
// ignored.
// Returns the slot to pass to temporary_forget, or -1 when every slot is taken (the file is then
// removed only by its owner).
int temporary_register(const std::string& path) noexcept;
void temporary_forget(int slot) noexcept;

// Makes a file from a mkostemp pattern (ending in XXXXXX, filled in on return) and registers
// it. The caught signals are held back in between, so a signal never leaves a file that is not
// registered yet. fd is -1 (errno set) when no file could be made.
struct temporary_file {
    int fd;
    int slot;
};
temporary_file temporary_create(std::string& pattern) noexcept;

} // namespace dorvane::lab
