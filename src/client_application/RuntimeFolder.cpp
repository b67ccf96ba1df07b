#include "client_application/RuntimeFolder.h"

#include "error_handling/TracedError.h"
#include "operating_system/PrivateFolders.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolvan::client_application {

using service_library::Logger;

namespace {

// A few attempts, each after another start's clean-up took the new folder away; never more in practice.
constexpr int runtimeFolderAttempts = 8;

std::string runtimeFolderErrorText(int error)
{
    return std::strerror(error);
}

// The name prefix of this user's folders in the base: "qovcorp-tolvan-<uid>", then "-" and the
// random part.
std::string runtimeFolderPrefix()
{
    return fmt::format("qovcorp-tolvan-{}", ::getuid());
}

bool runtimeFolderSameFile(int descriptor, const std::string& file)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

void runtimeFolderRemove(const std::string& folder, std::string_view lockFileName, std::string_view socketName)
{
    if (!socketName.empty()) {
        const std::string socket = folder + "/" + std::string(socketName);
        struct stat status {};
        if (::lstat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            ::unlink(socket.c_str());
        }
    }
    ::unlink((folder + "/" + std::string(lockFileName)).c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

int lockInstanceFile(const std::string& file)
{
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw error_handling::TracedError(
            fmt::format("Cannot open the instance lock {}: {}", file, runtimeFolderErrorText(errno)));
    }
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK) {
            return -1;
        }
        throw error_handling::TracedError(
            fmt::format("Cannot lock the instance lock {}: {}", file, runtimeFolderErrorText(error)));
    }
    // A clean-up that took the lock before removed the file: the lock held is on no file any more.
    if (!runtimeFolderSameFile(descriptor, file)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string runtimeFolderBase(std::string_view socketName)
{
    const char* temporary = std::getenv("TMPDIR");
    if (temporary == nullptr || temporary[0] != '/') {
        return "/tmp";
    }
    // As the kernel resolves it: a link in the path, swapped later, would move the folders elsewhere.
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(temporary, resolved.data()) == nullptr ||
        operating_system::replaceableFolderProblem(resolved.data())) {
        return "/tmp";
    }
    const std::string base(resolved.data());
    // "<base>/<prefix>-XXXXXX/<socket>" and its terminating zero.
    const std::size_t socketPathSize = base.size() + 1 + runtimeFolderPrefix().size() + 7 + 1 + socketName.size() + 1;
    return socketPathSize <= sizeof(sockaddr_un::sun_path) ? base : std::string("/tmp");
}

MadeRuntimeFolder makeRuntimeFolder(const std::string& base, std::string_view lockFileName)
{
    for (int attempt = 0; attempt < runtimeFolderAttempts; ++attempt) {
        std::string pattern = base + "/" + runtimeFolderPrefix() + "-XXXXXX";
        // mkdtemp makes the folder 0700 under a name no one held: a folder or link another user put
        // at a name in advance is passed over.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw error_handling::TracedError(
                fmt::format("Cannot make a runtime folder in {}: {}", base, runtimeFolderErrorText(errno)));
        }
        const std::string lockFile = pattern + "/" + std::string(lockFileName);
        try {
            const int descriptor = lockInstanceFile(lockFile);
            if (descriptor >= 0) {
                return {pattern, descriptor, {}};
            }
        } catch (const error_handling::TracedError&) {
            // Removed under it before its lock file was made: another folder is made.
            struct stat status {};
            if (::lstat(pattern.c_str(), &status) == 0) {
                throw;
            }
        }
    }
    throw error_handling::TracedError(
        fmt::format("Cannot make a runtime folder in {}: each was removed at once", base));
}

MadeRuntimeFolder makeRuntimeFolderOrInData(const std::string& base, const std::string& dataFolder,
                                            std::string_view lockFileName, std::string_view socketName)
{
    std::string baseRefusal;
    try {
        return makeRuntimeFolder(base, lockFileName);
    } catch (const error_handling::TracedError& error) {
        baseRefusal = error.message() + ".";
    }
    // "<data>/<prefix>-XXXXXX/<socket>" and its terminating zero.
    const std::size_t socketPathSize =
        dataFolder.size() + 1 + runtimeFolderPrefix().size() + 7 + 1 + socketName.size() + 1;
    if (socketPathSize > sizeof(sockaddr_un::sun_path)) {
        throw error_handling::TracedError(
            fmt::format("{} The data folder {} is too long a path for the socket of a runtime folder in it",
                        baseRefusal, dataFolder));
    }
    if (const auto problem = operating_system::replaceableFolderProblem(dataFolder)) {
        throw error_handling::TracedError(fmt::format("{} The data folder {} cannot take a runtime folder either: {}",
                                                      baseRefusal, dataFolder, *problem));
    }
    // Folders an earlier start left there do not pile up either.
    removeLeftoverRuntimeFolders(dataFolder, lockFileName, socketName);
    try {
        MadeRuntimeFolder made = makeRuntimeFolder(dataFolder, lockFileName);
        made.baseRefusal = baseRefusal;
        return made;
    } catch (const error_handling::TracedError& error) {
        throw error_handling::TracedError(fmt::format("{} {}", baseRefusal, error.message()));
    }
}

int removeLeftoverRuntimeFolders(const std::string& base, std::string_view lockFileName, std::string_view socketName)
{
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr) {
        return 0;
    }
    const std::string prefix = runtimeFolderPrefix();
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == prefix || (name.starts_with(prefix + "-") && name.size() > prefix.size() + 1)) {
            candidates.push_back(base + "/" + std::string(name));
        }
    }
    ::closedir(listing);
    int removed = 0;
    for (const std::string& folder : candidates) {
        // Only a private folder of this user: another user's folder or link of the same name stays.
        if (operating_system::privateFolderProblem(folder)) {
            continue;
        }
        const std::string lockFile = folder + "/" + std::string(lockFileName);
        const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0 && errno != ENOENT) {
            continue;
        }
        if (descriptor >= 0 &&
            (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !runtimeFolderSameFile(descriptor, lockFile))) {
            // A live client holds it.
            ::close(descriptor);
            continue;
        }
        runtimeFolderRemove(folder, lockFileName, socketName);
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) {
            ++removed;
        }
    }
    if (removed > 0) {
        Logger::Info("Removed {} runtime folders that earlier clients left in {}.", removed, base);
    }
    return removed;
}

void removeOwnRuntimeFolder(const std::string& folder, std::string_view lockFileName)
{
    runtimeFolderRemove(folder, lockFileName, {});
}

}  // namespace tolvan::client_application
