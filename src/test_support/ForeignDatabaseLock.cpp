/*
 * Holds an SQLite lock from a child process, whose commands arrive through a pipe on its standard
 * input. The constructor starts the shell, writes the BEGIN and then polls with connections of its
 * own until one is refused. Release ends the child by a commit, kill by a signal; both finish in
 * reap, which clears the child's id so that the destructor does not signal it again.
 */
#include "test_support/ForeignDatabaseLock.h"

#include "test_support/DescriptorWrites.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <utility>
#include <vector>

extern char** environ;

namespace tolvan::test_support {
namespace {

constexpr const char* shell = "/usr/bin/sqlite3";

}  // namespace

bool ForeignDatabaseLock::isWriteLocked(const std::string& path)
{
    sqlite3* connection = nullptr;
    bool locked = false;
    if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        const int code = sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Extended codes keep the primary one in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
        // is 5, SQLITE_BUSY.
        locked = (code & 0xff) == SQLITE_BUSY;
        if (code == SQLITE_OK) {
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(connection);
    return locked;
}

ForeignDatabaseLock::ForeignDatabaseLock(std::string path, Kind kind) : m_path(std::move(path))
{
    if (::access(shell, X_OK) != 0) {
        ADD_FAILURE() << "the sqlite3 shell is missing (the package sqlite3)";
        return;
    }
    int pipeEnds[2] = {-1, -1};
    // Close-on-exec leaves the child only its standard input copy; an inherited write end would
    // keep it from ever seeing end of input.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for the sqlite3 shell";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments{const_cast<char*>(shell), const_cast<char*>("-batch"), m_path.data(), nullptr};
    const int spawned = posix_spawn(&m_child, shell, &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    m_input = pipeEnds[1];
    if (spawned != 0) {
        // A failed spawn leaves the id unspecified, and the destructor signals a positive one.
        m_child = -1;
        ADD_FAILURE() << "the sqlite3 shell could not be started";
        return;
    }
    // The shell waits for a lock held by someone else rather than failing at once.
    const std::string begin = kind == Kind::Exclusive ? "BEGIN EXCLUSIVE;\n" : "BEGIN IMMEDIATE;\n";
    if (!writeAllBytes(m_input, ".timeout 60000\n" + begin)) {
        ADD_FAILURE() << "the sqlite3 shell took no input";
        return;
    }
    // The probe's answer, not time, decides.
    m_holding = waitForDatabaseState([this] { return isWriteLocked(m_path); });
    EXPECT_TRUE(m_holding) << "the sqlite3 shell did not take the write lock";
}

ForeignDatabaseLock::~ForeignDatabaseLock()
{
    if (m_child > 0) {
        kill();
    }
    if (m_input >= 0) {
        ::close(m_input);
    }
}

void ForeignDatabaseLock::release()
{
    EXPECT_TRUE(writeAllBytes(m_input, "COMMIT;\n.quit\n"));
    ::close(m_input);
    // Keeps the destructor from closing this number again, which another file may have by then.
    m_input = -1;
    reap();
}

void ForeignDatabaseLock::kill()
{
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
    }
    reap();
}

void ForeignDatabaseLock::reap()
{
    int status = 0;
    // An interrupted wait is repeated, or the ended shell would stay a zombie.
    while (m_child > 0 && ::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
    m_holding = false;
}

}  // namespace tolvan::test_support
