// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace dorvane::lab {

// Moves the file `from` to the name `to` only if no file has that name, in one step that cannot
// race with another writer: renameat2 with RENAME_NOREPLACE, or place_by_link where the file
// system refuses the flag (NFS answers EINVAL). Returns 0, or the errno (EEXIST: the name is
// taken, and `from` is still there).
int place_without_replacing(const std::string& from, const std::string& to);

// The same by link + unlink: link fails when the name exists.
int place_by_link(const std::string& from, const std::string& to);

} // namespace dorvane::lab
