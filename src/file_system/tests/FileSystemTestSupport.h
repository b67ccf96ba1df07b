#pragma once

#include "file_system/internals/CaseSensitivity.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolvan::file_system::test {

// The uid and gid of "nobody", which unprivileged test children run as.
inline constexpr uid_t unprivilegedId = 65534;

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << content;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline mode_t modeOf(const std::filesystem::path& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

inline bool entryExists(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The threads of this process, as the kernel lists them.
inline std::size_t threadsOfThisProcess()
{
    std::error_code error;
    std::size_t threads = 0;
    for (std::filesystem::directory_iterator entry("/proc/self/task", error), end; !error && entry != end;
         entry.increment(error)) {
        ++threads;
    }
    return threads;
}

// fork() for a child that runs the client's code (which allocates and takes locks) before it
// ends. Only a process of one thread may: a child forked while another thread held a lock (the
// allocator's, the sanitizer's, the log's) waits for it for ever. This test program starts no
// thread; should a case ever start one that outlives it, the forks fail at once instead of hanging
// now and then. Throws std::logic_error then.
inline pid_t forkOfTheOnlyThread()
{
    if (const std::size_t threads = threadsOfThisProcess(); threads != 1) {
        throw std::logic_error("a child that runs the client's code is forked from a process of " +
                               std::to_string(threads) + " threads: it may wait for ever on a lock another held");
    }
    return ::fork();
}

// Runs the body in a forked child that has dropped root (when the tests run as root), so that
// permission checks of the kernel apply. Returns the child's exit code; the body returns 0 for
// success. Folders the child needs must be made reachable by unprivilegedId first. Programs with
// threads of their own use it too (the JSON and user-library tests), so it forks whatever their
// number: their bodies stay a few checks of files, and the file-system program, which starts no
// thread, forks its larger children through forkOfTheOnlyThread.
inline int runUnprivileged(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 || ::setuid(unprivilegedId) != 0) {
                ::_exit(100);
            }
        }
        if (::geteuid() == 0) {
            ::_exit(103);  // root would pass every permission check
        }
        int result = 101;
        try {
            result = body();
        } catch (...) {
            result = 102;
        }
        ::_exit(result);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Hands a folder tree to unprivilegedId and lets it pass through the folder above.
inline void giveToUnprivileged(const std::filesystem::path& root, const std::filesystem::path& tree)
{
    if (::geteuid() != 0) {
        return;
    }
    ::chmod(root.c_str(), 0711);
    ::chown(tree.c_str(), unprivilegedId, unprivilegedId);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
        ::lchown(entry.path().c_str(), unprivilegedId, unprivilegedId);
    }
}

// Forces the answer of isCaseSensitive() while it exists.
class CaseSensitivityOverride {
public:
    explicit CaseSensitivityOverride(bool sensitive) { internals::setCaseSensitivityForTesting(sensitive); }
    ~CaseSensitivityOverride() { internals::setCaseSensitivityForTesting(std::nullopt); }
    CaseSensitivityOverride(const CaseSensitivityOverride&) = delete;
    CaseSensitivityOverride& operator=(const CaseSensitivityOverride&) = delete;
};

}  // namespace tolvan::file_system::test
