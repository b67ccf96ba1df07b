#include "file_system/internals/FileStatus.h"

#include <cstring>

namespace tolvan::file_system::internals {

std::optional<struct stat> readStatus(const std::string& path, bool followLinks)
{
    struct stat status {};
    const int result = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return std::nullopt;
    }
    return status;
}

std::string describeError(int error)
{
    char buffer[256] = {};
    // The GNU form returns the text, which may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

bool isSameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace tolvan::file_system::internals
