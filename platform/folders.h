// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace dorvane {

// Folder paths and names as the file system holds them: bytes, not necessarily valid UTF-8.
// Listing them directly keeps names that a text decoder would drop.

struct folder_listing {
    std::vector<std::string> folders; // entries that are folders, or links to folders
    std::vector<std::string> files;   // regular files, or links to them
};

// The entries of the folder at path, without "." and "..", in the order the system gives them.
// An unreadable folder lists nothing.
folder_listing list_folder(const std::string& path);

// Whether path is a folder that can be listed and entered.
bool can_enter(const std::string& path);

// The program's current folder. If it has been removed, the nearest folder above it that can
// still be entered (the root at worst), so that a path shown is always a real one.
std::string current_folder();

// Makes path the program's current folder; false if it cannot.
bool change_folder(const std::string& path);

// path joined with name: "/" + name at the root, path + "/" + name elsewhere.
std::string join_path(const std::string& path, const std::string& name);

// The folder above path ("/" for a folder just below the root, and for the root itself).
std::string parent_path(const std::string& path);

} // namespace dorvane
