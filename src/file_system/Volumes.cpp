/*
 * Answers questions about the volume behind a path through QStorageInfo and statvfs. The free
 * space and device name queries first climb from the path to an ancestor that exists, while the
 * file system type is asked for the path as given. Failures are reported in different ways: the
 * type comes back empty with a warning, the free space functions log and give an empty value or 0,
 * and determineDeviceName throws DirectoryError.
 */
#include "file_system/Volumes.h"

#include "file_system/FileSystemErrors.h"
#include "file_system/PathFunctions.h"
#include "file_system/internals/FileStatus.h"
#include "fundamentals/QtStringAlgorithms.h"
#include "service_library/Logger.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <QDir>
#include <QStorageInfo>

#include <sys/statvfs.h>

#include <cerrno>
#include <stdexcept>

namespace tolvan::file_system {
namespace {

using service_library::Logger;

// A leading "~" stands for the home folder.
std::string expandTilde(const std::string& text)
{
    // With the home folder /home/u, "~/games" becomes "/home/u/games", as substr(1) keeps the
    // slash. A name such as "~other" is left unchanged.
    if (text == "~" || text.starts_with("~/")) {
        return QDir::homePath().toStdString() + text.substr(1);
    }
    return text;
}

}  // namespace

FilesystemType filesystem(const std::string& path)
{
    const QStorageInfo storage(fundamentals::string_algorithms::toQString(path));
    FilesystemType type(storage.fileSystemType().toStdString());
    if (type.empty()) {
        Logger::Warning("Got empty filesystem type for path '{}'", path);
    }
    return type;
}

bool isNtfs(const FilesystemType& /*type*/)
{
    throw std::logic_error("isNtfs should not be needed on non-Windows systems.");
}

unsigned long long freeSpaceForPath(const std::string& path)
{
    // Merges a full volume and a failed query into 0; callers that must tell them apart need
    // tryFreeSpaceForPath.
    return tryFreeSpaceForPath(path).valueOr(0);
}

fundamentals::Optional<unsigned long long> tryFreeSpaceForPath(const std::string& path)
{
    std::string existing;
    try {
        const Poco::Path start(path);
        Poco::Path candidate = start;
        // exists() has to come first, because isFile() throws for a missing path. For a regular
        // file the search starts at its directory.
        if (const Poco::File file(candidate); file.exists() && file.isFile()) {
            candidate = start.parent();
        }
        // If only /data exists, /data/new/sub is tried first, then /data/new/, then /data/, which
        // ends the loop.
        while (!Poco::File(candidate).exists()) {
            const Poco::Path parent = candidate.parent();
            // The parent of the root is the root itself, so an unchanged path means the top is
            // reached; without this check the loop would not end.
            if (parent.toString() == candidate.toString()) {
                Logger::Error("No more parent directories for path {} (reached {}), and it still isn't valid; "
                              "aborting.",
                              path, parent.toString());
                return fundamentals::nullOpt;
            }
            candidate = parent;
        }
        existing = candidate.toString();
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "GetFreeSpace failed for path {}.", path);
        return fundamentals::nullOpt;
    }
    existing = expandTilde(existing);
    struct statvfs volume {};
    if (::statvfs(existing.c_str(), &volume) != 0) {
        Logger::Error("Could not check free space on path {}, last error = {}.", existing,
                      internals::describeError(errno));
        return fundamentals::nullOpt;
    }
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. Both are widened before the multiplication so that it is done in 64
    // bits.
    return static_cast<unsigned long long>(volume.f_bavail) * static_cast<unsigned long long>(volume.f_frsize);
}

std::string determineDeviceName(const std::string& path)
{
    std::string current = path;
    while (!Poco::File(current).exists()) {
        std::string parent = parentDirectoryFromPath(current);
        // Either result means there is nothing left to climb to. The error names the path asked
        // for, not the ancestor reached.
        if (parent.empty() || parent == current) {
            throw DirectoryError(path, "Provided directory is invalid");
        }
        current = std::move(parent);
    }
    const QStorageInfo storage(fundamentals::string_algorithms::toQString(current));
    if (!storage.isValid()) {
        throw DirectoryError(path, "Provided directory is invalid");
    }
    return storage.displayName().toStdString();
}

}  // namespace tolvan::file_system
