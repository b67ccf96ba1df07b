/*
 * Runs a program as a child process that inherits an already listening TCP socket, and starts,
 * ends and reaps it on request. The constructor binds the socket once, each spawn passes it on as
 * descriptor 3, and the destructor ends the child before closing it. The child's process id, 0
 * when none is held, is the shared state: the calls that use it take the mutex first, and the two
 * Locked helpers expect it held.
 */
#include "test_support/CommServiceProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;  // NOLINT

namespace tolvan::test_support {

CommServiceProgramController::CommServiceProgramController(std::string program) : m_program(std::move(program))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, because close may overwrite errno before the message is built.
        const int error = errno;
        if (m_listener >= 0) {
            ::close(m_listener);
        }
        throw std::runtime_error(std::string("The communication service program's socket: ") + std::strerror(error));
    }
    m_port = ntohs(address.sin_port);
    // Above the descriptor it becomes in the child, which the duplication must change.
    const int raised = ::fcntl(m_listener, F_DUPFD_CLOEXEC, 10);
    ::close(m_listener);
    m_listener = raised;
}

CommServiceProgramController::~CommServiceProgramController()
{
    const std::lock_guard lock(m_mutex);
    endLocked(SIGTERM);
    ::close(m_listener);
}

bool CommServiceProgramController::reapLocked()
{
    // With WNOHANG, waitpid returns 0 while the child still runs, so the id is cleared only once
    // the child has ended and been reaped.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = 0;
    }
    return m_pid > 0;
}

// Blocks until the child has exited, with the mutex held, so a concurrent pid or isRunning waits
// too. A child that exited unreaped keeps its id, so the signal cannot reach an unrelated process.
void CommServiceProgramController::endLocked(int signal)
{
    if (m_pid > 0) {
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
}

pid_t CommServiceProgramController::pid()
{
    const std::lock_guard lock(m_mutex);
    reapLocked();
    return m_pid;
}

void CommServiceProgramController::kill()
{
    const std::lock_guard lock(m_mutex);
    endLocked(SIGKILL);
}

bool CommServiceProgramController::startAsync()
{
    const std::lock_guard lock(m_mutex);
    // Counts calls, including those that find a child running or fail to spawn.
    ++starts;
    if (reapLocked()) {
        return true;
    }
    // The socket becomes descriptor 3 of the child, open across its exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_listener, 3);
    // Must follow the duplication, since it also closes the listener's own number (10 or higher)
    // in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    const std::string descriptor = "--listen-fd=3";
    const std::string noMarker = "--marker=";
    char* arguments[] = {const_cast<char*>(m_program.c_str()), const_cast<char*>(descriptor.c_str()),
                         const_cast<char*>(noMarker.c_str()), nullptr};
    const int error = ::posix_spawn(&m_pid, m_program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // A failed spawn leaves the id unspecified, and endLocked would signal any positive value.
        m_pid = 0;
        return false;
    }
    return true;
}

void CommServiceProgramController::stopAsync()
{
    const std::lock_guard lock(m_mutex);
    endLocked(SIGTERM);
}

bool CommServiceProgramController::isRunning()
{
    const std::lock_guard lock(m_mutex);
    return reapLocked();
}

}  // namespace tolvan::test_support
