#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace tolvan::file_system {
class Path;
}

namespace tolvan::file_system::internals {

// The status of the regular file (or link to one) at the path, as fileExists checks it; empty for
// anything else, and for an empty path (with fileExists's warning).
std::optional<struct stat> regularFileStatus(const Path& path);

// The status of what is at a path: lstat when links are not followed, stat otherwise. Empty when
// it cannot be read (errno tells why).
std::optional<struct stat> readStatus(const std::string& path, bool followLinks);

// The operating system's description of an error number, as UTF-8 text.
std::string describeError(int error);

// The permission bits (and set-id and sticky bits) of a mode.
constexpr mode_t permissionBits(mode_t mode)
{
    return mode & 07777;
}

// Both name the same file (device and inode): a link, a bind mount or the same path.
bool isSameFile(const struct stat& a, const struct stat& b);

}  // namespace tolvan::file_system::internals
