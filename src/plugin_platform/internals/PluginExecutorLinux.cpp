/*
 * Runs a plug-in program as a child process and follows its life by process id. start() builds the
 * argument vector, spawns, and stores either the id or the error number; stop() kills by that id,
 * and isAlive() polls it and collects the ended child. An id of 0 or below means that there is no
 * child to act on.
 */
#include "plugin_platform/internals/PluginExecutorLinux.h"

#include "file_system/PathFunctions.h"
#include "fundamentals/ChildEnvironment.h"
#include "service_library/Logger.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

namespace tolvan::plugin_platform {

PluginExecutorInterface::PluginExecutorInterface(std::string program, std::string workingDirectory,
                                                 std::vector<std::string> arguments)
    : m_program(std::move(program)), m_workingDirectory(std::move(workingDirectory)), m_arguments(std::move(arguments))
{
    // By default the program runs in its own folder: "/p/a/run" without a working directory gets
    // "/p/a".
    if (m_workingDirectory.empty()) {
        m_workingDirectory = file_system::parentDirectoryFromPath(m_program);
    }
}

PluginExecutorInterface::~PluginExecutorInterface() = default;

}  // namespace tolvan::plugin_platform

namespace tolvan::plugin_platform::internals {
namespace {

using service_library::Logger;

// Spawns the program; the error number of posix_spawn, which reports a failed exec as well.
int pluginExecutorSpawn(pid_t& pid, const std::string& program, const std::string& directory,
                        const std::vector<char*>& argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::error_code error;
    // The error_code overload does not throw; a folder that is missing or unreadable just leaves
    // the child in the client's current directory.
    if (!directory.empty() && std::filesystem::is_directory(directory, error)) {
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    // Third-party code gets nothing of the client's open files and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Nothing the client set for itself alone reaches the plug-in's environment.
    fundamentals::ChildEnvironment environment;
    // The environment object must live until this call returns, since block() is passed on as a
    // plain pointer.
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.block());
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

}  // namespace

PluginExecutorLinux::~PluginExecutorLinux() = default;

bool PluginExecutorLinux::start()
{
    if (program().empty()) {
        Logger::Error("Empty command line");
        return false;
    }
    // argv[0] is the program by convention. The vector must be complete before pointers into its
    // strings are taken, as growing it later could move them.
    std::vector<std::string> texts{program()};
    texts.insert(texts.end(), arguments().begin(), arguments().end());
    std::vector<char*> argv;
    // One extra place for the closing null pointer: a program with two arguments gives four
    // entries.
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = pluginExecutorSpawn(pid, program(), workingDirectory(), argv);
    if (result != 0 && !workingDirectory().empty()) {
        // A working directory that cannot be entered is no reason not to run the plug-in.
        result = pluginExecutorSpawn(pid, program(), std::string(), argv);
    }
    m_startError = result;
    if (result != 0) {
        // posix_spawn returns its error number, so the text comes from the result and not from
        // errno.
        Logger::Error("Failed to execute child process '{}': {}", program(), std::strerror(result));
        m_pid = -1;
        return false;
    }
    m_pid = pid;
    return true;
}

void PluginExecutorLinux::stop()
{
    // The guard matters: kill() with 0 would signal the client's own process group, and with -1
    // every process it may signal.
    if (m_pid <= 0) {
        return;
    }
    // The id is kept after the kill, because the ended child still has to be collected by
    // isAlive(). Processes the plug-in started itself are not signalled.
    if (::kill(m_pid, SIGKILL) != 0) {
        Logger::Error("Failed to kill child process {}; {}", m_pid, std::strerror(errno));
    }
}

bool PluginExecutorLinux::isAlive() const
{
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    // WNOHANG makes this a poll: the result is 0 while the child runs, and the child's id once it
    // has ended.
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == m_pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
        m_pid = -1;
        return false;
    }
    return true;
}

}  // namespace tolvan::plugin_platform::internals
