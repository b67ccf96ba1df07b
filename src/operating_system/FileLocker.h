#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tolvan::operating_system {

// Holds exclusive advisory locks (flock) on executable files: ELF and Mach-O programs and scripts.
// Files that are not executable are left alone, so a caller may offer every file it has. Locks are
// taken on read-only descriptors; no file is changed. Every lock ends with the locker at the
// latest. Not synchronised: one thread uses a locker at a time.
class FileLocker {
public:
    FileLocker();
    ~FileLocker();
    FileLocker(const FileLocker&) = delete;
    FileLocker& operator=(const FileLocker&) = delete;

    // Locks one file, retrying every 100 ms while another holder has it; a timeout of 0 waits
    // without limit. Other failures are thrown at once: FileLockError when the file cannot be
    // opened, FileLockingError when the lock is refused (also when the timeout is reached).
    void lock(const std::string& path, std::chrono::seconds timeout);
    // As lock() of each path in turn; the files are looked at for being executables on several
    // threads first, so that a build of many files is not looked at one by one.
    void lock(const std::vector<std::string>& paths, std::chrono::seconds timeout);
    // One attempt on a normalised path, no retry.
    void executeFileLock(const std::string& path);

    // Releases the lock of an executable file; throws FileUnlockingError.
    void unlock(const std::string& path);
    void unlockAll();

    bool isLocked(const std::string& path) const;
    bool hasLocks() const { return !m_lockedFiles.empty(); }

    using LockedFiles = std::map<std::string, int>;
    LockedFiles::iterator findLockedFile(const std::string& path) { return m_lockedFiles.find(path); }
    LockedFiles::const_iterator findLockedFile(const std::string& path) const { return m_lockedFiles.find(path); }

private:
    // 0 when the lock was taken or nothing needed locking, else the errno of the refusal; throws
    // FileLockError when the file cannot be opened.
    int attemptLock(const std::string& path);
    void executeFileUnlock(const std::string& path, int descriptor);

    LockedFiles m_lockedFiles;
};

}  // namespace tolvan::operating_system
