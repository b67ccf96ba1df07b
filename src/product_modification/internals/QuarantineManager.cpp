#include "product_modification/internals/QuarantineManager.h"

#include "service_library/Logger.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <fmt/format.h>

#include <cerrno>

namespace tolvan::product_modification::internals {

using service_library::Logger;

namespace {

// The paths the macOS layer accepts fit a buffer of 1024 bytes.
constexpr std::size_t quarantinePathLimit = 1024;

bool quarantinePathFits(const std::string& path)
{
    if (path.size() >= quarantinePathLimit || path.find('\0') != std::string::npos) {
        errno = 0;
        return false;
    }
    return true;
}

}  // namespace

ssize_t QuarantineManager::getXAttr(const std::string& name, const std::string& path, int options) const
{
    if (!quarantinePathFits(path)) {
        return -1;
    }
    return (options & noFollowOption) != 0 ? ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0)
                                           : ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
}

int QuarantineManager::removeXAttr(const std::string& name, const std::string& path, int options) const
{
    if (!quarantinePathFits(path)) {
        return -1;
    }
    return (options & noFollowOption) != 0 ? ::lremovexattr(path.c_str(), name.c_str())
                                           : ::removexattr(path.c_str(), name.c_str());
}

bool QuarantineManager::itemExistsAtPath(const std::string& path) const
{
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

bool QuarantineManager::releaseItemFromQuarantineAtPath(const std::string& path, const Retrieval& retrieval,
                                                        const Removal& removal, const AccessErrorTest& isAccessError,
                                                        QuarantineError* error) const
{
    if (!itemExistsAtPath(path)) {
        if (error != nullptr) {
            *error = {"NSCocoaErrorDomain", 4,
                      fmt::format("Failed to remove quarantine because {} does not exist.", path)};
        }
        return false;
    }
    if (!retrieval(path)) {
        Logger::ChannelDebug("InstallProductDebug", "Quarantine not present on item at path '{}'.", path);
        return false;
    }
    QuarantineError removalError;
    if (removal(path, removalError)) {
        return true;
    }
    if (isAccessError(removalError)) {
        Logger::Error("Failed removing quarantine from path '{}'.", path);
    }
    if (error != nullptr) {
        *error = removalError;
    }
    return false;
}

bool QuarantineManager::releaseItemFromQuarantineAtPath(const std::string& path, QuarantineError* error) const
{
    return releaseItemFromQuarantineAtPath(
        path, [this](const std::string& item) { return getXAttr(attributeName, item, noFollowOption) >= 0; },
        [this](const std::string& item, QuarantineError& failure) {
            if (removeXAttr(attributeName, item, noFollowOption) == 0) {
                return true;
            }
            failure = {"NSPOSIXErrorDomain", errno, fmt::format("Failed to remove file quarantine on {}.", item)};
            return false;
        },
        [](const QuarantineError& failure) { return failure.code == EACCES; }, error);
}

}  // namespace tolvan::product_modification::internals
