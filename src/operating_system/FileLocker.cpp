#include "operating_system/FileLocker.h"

#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/StdChronoClock.h"
#include "operating_system/OperatingSystemErrors.h"
#include "operating_system/internals/ExecutableTest.h"
#include "service_library/Logger.h"
#include "threads/BoundedTasks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace tolvan::operating_system {

using service_library::Logger;

namespace {

constexpr std::string_view channel = "FileLocker";
constexpr auto retryInterval = std::chrono::milliseconds(100);

std::string normalize(const std::string& path)
{
    return file_system::Path(path).normalized(file_system::Path::NormalizationFlags::NormalizedCase).string();
}

// Only "someone else holds it" passes with time; every other refusal is permanent.
bool isTransient(int errorNumber)
{
    return errorNumber == EWOULDBLOCK || errorNumber == EAGAIN || errorNumber == EINTR;
}

std::string lockRefusal(const std::string& path, int errorNumber)
{
    return "The file '" + path + "' could not be locked. Error Code: " + std::to_string(errorNumber);
}

}  // namespace

FileLocker::FileLocker()
{
    Logger::ChannelInfo(channel, "FileLocker initializing");
}

FileLocker::~FileLocker()
{
    Logger::ChannelInfo(channel, "FileLocker destructor invoked - need to unlock {} files", m_lockedFiles.size());
    for (const auto& [path, descriptor] : m_lockedFiles) {
        try {
            executeFileUnlock(path, descriptor);
        } catch (const std::exception& e) {
            Logger::Error("Failed to unlock file, {}. {}", path, e.what());
        }
    }
    Logger::ChannelInfo(channel, "FileLocker destructor finished");
}

void FileLocker::lock(const std::string& path, std::chrono::seconds timeout)
{
    const fundamentals::StdChronoClock<std::chrono::steady_clock> clock;
    const auto start = clock.now();
    const std::string normalized = normalize(path);
    for (;;) {
        const int errorNumber = attemptLock(normalized);
        if (errorNumber == 0) {
            return;
        }
        const std::string message = lockRefusal(normalized, errorNumber);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
        if (!isTransient(errorNumber) || (timeout.count() != 0 && elapsed >= timeout)) {
            throw FileLockingError(message);
        }
        Logger::Debug("Failed to get the file lock for '{}', trying again in 100 ms. {}", normalized, message);
        std::this_thread::sleep_for(retryInterval);
    }
}

// Which files are executables is a look into each one's first bytes, a few system calls for each,
// which for a game of many files took longer than anything else of the lock. The looks run side
// by side; the locks are then taken on this thread, in the order given, and each lock looks again:
// a file found no executable is passed over, as lock() would pass it (without its note of a file
// that is not there), and one that became an executable since its look is left as any file that
// was none at the moment it was looked at.
//   a file's look                      -> "none": passed over; anything else: locked by lock()
//   a helper thread that cannot start  -> the looks of the threads that started and this one's
//   anything thrown by a look          -> that file goes to lock(), which throws or locks as ever
void FileLocker::lock(const std::vector<std::string>& paths, std::chrono::seconds timeout)
{
    Logger::Info("Locking {} files...", paths.size());
    // Each path is normalised beside its look: for a build of many files, one by one they cost as
    // much as the looks.
    std::vector<std::string> normalized(paths.size());
    // 1 while a file may be an executable; each look that finds none sets 0.
    std::vector<char> mayBeExecutable(normalized.size(), 1);
    threads::forEachFileLookSideBySide(normalized.size(), [&](std::size_t index) {
        try {
            normalized[index] = normalize(paths[index]);
            mayBeExecutable[index] = internals::isFileExecutable(normalized[index]) ? 1 : 0;
        } catch (...) {
            mayBeExecutable[index] = 1;
        }
    });
    for (std::size_t index = 0; index < normalized.size(); ++index) {
        // A path whose normalisation threw is normalised again here, where its failure is thrown.
        if (normalized[index].empty() && !paths[index].empty()) {
            normalized[index] = normalize(paths[index]);
        }
    }
    for (std::size_t index = 0; index < normalized.size(); ++index) {
        if (mayBeExecutable[index] != 0) {
            lock(normalized[index], timeout);
        }
    }
}

void FileLocker::executeFileLock(const std::string& path)
{
    const int errorNumber = attemptLock(path);
    if (errorNumber != 0) {
        throw FileLockingError(lockRefusal(path, errorNumber));
    }
}

int FileLocker::attemptLock(const std::string& path)
{
    if (isLocked(path) || !internals::isFileExecutable(path)) {
        return 0;
    }
    // flock needs no write access: the file and its permissions stay as they are.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw FileLockError("Failed to get file Id to supplied file: '" + path +
                            "'. Error Code: " + std::to_string(errno) + ".");
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int errorNumber = errno;
        if (::close(descriptor) != 0) {
            Logger::Warning("Failed to close unsuccessful lock of file '{}'. Error Code: {}", path, errno);
        }
        return errorNumber;
    }
    m_lockedFiles.emplace(path, descriptor);
    Logger::ChannelInfo(channel, "Locked file at path {}", path);
    return 0;
}

void FileLocker::executeFileUnlock(const std::string& path, int descriptor)
{
    if (::flock(descriptor, LOCK_UN) != 0) {
        throw FileUnlockingError("Failed to unlock file: '" + path + "'. Error code: " + std::to_string(errno));
    }
    if (::close(descriptor) != 0) {
        throw FileUnlockingError("Failed to close locked file: " + path);
    }
    Logger::ChannelInfo(channel, "Unlocked file at path {}", path);
}

void FileLocker::unlock(const std::string& path)
{
    if (!internals::isFileExecutable(path)) {
        return;
    }
    const auto entry = m_lockedFiles.find(normalize(path));
    if (entry == m_lockedFiles.end()) {
        return;
    }
    executeFileUnlock(entry->first, entry->second);
    m_lockedFiles.erase(entry);
}

void FileLocker::unlockAll()
{
    while (!m_lockedFiles.empty()) {
        const auto entry = m_lockedFiles.begin();
        executeFileUnlock(entry->first, entry->second);
        m_lockedFiles.erase(entry);
    }
}

bool FileLocker::isLocked(const std::string& path) const
{
    const std::string normalized = normalize(path);
    // The look at the disk is for the channel's line alone: a placement asks this of every file.
    if (Logger::IsChannelEnabled(channel) && !file_system::fileExists(normalized)) {
        Logger::ChannelInfo(channel, "Called isLocked() on a non-existent file (or on existing symlink): '{}'", path);
    }
    return m_lockedFiles.contains(normalized);
}

}  // namespace tolvan::operating_system
