// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <memory>
#include <string_view>

namespace dorvane {

folder_listing list_folder(const std::string& path) {
    folder_listing out;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir) {
        return out;
    }
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // stat, not lstat: a link counts as what it points to; a dangling one is left out.
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, 0) != 0) {
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            out.folders.emplace_back(name);
        } else if (S_ISREG(info.st_mode)) {
            out.files.emplace_back(name);
        }
    }
    return out;
}

bool can_enter(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(path.c_str(), R_OK | X_OK) == 0;
}

std::string current_folder() {
    std::array<char, PATH_MAX> buffer{};
    if (::getcwd(buffer.data(), buffer.size()) != nullptr && can_enter(buffer.data())) {
        return buffer.data();
    }
    // A removed folder: the system still knows the path it had.
    std::string path;
    const ssize_t length = ::readlink("/proc/self/cwd", buffer.data(), buffer.size() - 1);
    if (length > 0) {
        path.assign(buffer.data(), static_cast<std::size_t>(length));
        constexpr std::string_view removed = " (deleted)";
        if (path.ends_with(removed)) {
            path.resize(path.size() - removed.size());
        }
    }
    if (!path.starts_with('/')) {
        return "/";
    }
    while (path != "/" && !can_enter(path)) {
        path = parent_path(path);
    }
    return path;
}

bool change_folder(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

std::string join_path(const std::string& path, const std::string& name) {
    return path.ends_with('/') ? path + name : path + '/' + name;
}

std::string parent_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

} // namespace dorvane
