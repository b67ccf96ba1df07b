#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace tolvan::test_support {

// Another program on an SQLite file: the sqlite3 command-line shell, as a user runs it beside the
// client, holding the file's write lock (BEGIN IMMEDIATE, or BEGIN EXCLUSIVE) from construction
// until it commits or is killed. The constructor returns once a connection of this process is
// refused the lock, so the hold is a fact, not a guess. A missing shell fails the test loudly.
class ForeignDatabaseLock {
public:
    enum class Kind { Immediate, Exclusive };

    explicit ForeignDatabaseLock(std::string path, Kind kind = Kind::Immediate);
    ForeignDatabaseLock(const ForeignDatabaseLock&) = delete;
    ForeignDatabaseLock& operator=(const ForeignDatabaseLock&) = delete;
    // Kills a shell still running.
    ~ForeignDatabaseLock();

    // Whether the shell holds the lock (it started and took it).
    bool holds() const { return m_holding; }
    // The shell commits and quits; returns once it has ended.
    void release();
    // SIGKILL, as a crash or a user's kill does; returns once the shell has ended.
    void kill();

    // Whether another connection holds the file's write lock now (a probe that waits for nothing).
    static bool isWriteLocked(const std::string& path);

private:
    void reap();

    std::string m_path;
    pid_t m_child = -1;
    int m_input = -1;
    bool m_holding = false;
};

// Polls `state` every 10 ms until it holds; false after two minutes, a bound only against a hung
// writer, never what a test waits for.
inline bool waitForDatabaseState(const std::function<bool()>& state)
{
    for (int turn = 0; turn < 12000; ++turn) {
        if (state()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state();
}

}  // namespace tolvan::test_support
