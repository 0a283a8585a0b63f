#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace vx {

// Whether anything is at `path`: a link counts as itself, never followed (a dangling link is
// something, and a name taken).
inline bool somethingAt(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Renames `from` to `to` unless something is already there: the check and the move are one step, so
// nothing that appears meanwhile is overwritten.
inline bool moveNoReplace(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace vx
