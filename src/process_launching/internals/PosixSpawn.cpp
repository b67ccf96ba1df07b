/*
 * Starts one child through posix_spawnp and returns its pid. The spawn settings are initialised
 * and configured first, then the argument vector and environment are built, and all of them stay
 * alive until the call returns. A failing step becomes a std::system_error, and the settings are
 * released on success and failure alike.
 */
#include "process_launching/internals/PosixSpawn.h"

#include "fundamentals/ChildEnvironment.h"
#include "process_launching/internals/ChildExitCollector.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

namespace tolvan::process_launching::internals {
namespace {

// The posix_spawn family returns its error number instead of setting errno, so the number is
// passed in.
[[noreturn]] void throwError(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Owns the attribute objects of one spawn call.
class SpawnSettings {
public:
    SpawnSettings()
    {
        if (const int error = posix_spawn_file_actions_init(&actions_); error != 0) {
            throwError(error, "posix_spawn_file_actions_init");
        }
        if (const int error = posix_spawnattr_init(&attributes_); error != 0) {
            // The destructor does not run when the constructor throws, so the object already
            // initialised is released here.
            posix_spawn_file_actions_destroy(&actions_);
            throwError(error, "posix_spawnattr_init");
        }
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    // A copy would destroy the same attribute objects twice.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    void configure(const std::string& initialDirectory)
    {
        // The child must not inherit the client's sockets, log files and databases.
        check(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1), "addclosefrom");
        if (!initialDirectory.empty()) {
            check(posix_spawn_file_actions_addchdir_np(&actions_, initialDirectory.c_str()), "addchdir");
        }
        // A signal mask survives exec: without this, signals blocked in the launching thread would
        // stay blocked in the child.
        sigset_t signalSet;
        sigemptyset(&signalSet);
        check(posix_spawnattr_setsigmask(&attributes_, &signalSet), "setsigmask");
        // Ignored signals stay ignored across exec, so all are put back to default. SIGKILL and
        // SIGSTOP are taken out because their disposition cannot be changed.
        sigfillset(&signalSet);
        sigdelset(&signalSet, SIGKILL);
        sigdelset(&signalSet, SIGSTOP);
        check(posix_spawnattr_setsigdefault(&attributes_, &signalSet), "setsigdefault");
        // Without these flags the spawn ignores the mask and the default set stored above.
        check(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF), "setflags");
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    static void check(int error, const char* what)
    {
        if (error != 0) {
            throwError(error, what);
        }
    }

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

}  // namespace

Pid spawnProcess(const std::string& command, const std::vector<std::string>& arguments,
                 const std::string& initialDirectory)
{
    if (command.empty()) {
        throwError(ENOENT, "empty command");
    }
    SpawnSettings settings;
    settings.configure(initialDirectory);

    std::vector<char*> argumentVector;
    // Two slots more than the arguments, for the command in front and the null pointer that ends
    // the vector: three arguments need five.
    argumentVector.reserve(arguments.size() + 2);
    // The vector only borrows the strings' buffers; posix_spawnp takes char* for historical
    // reasons and does not write through it.
    argumentVector.push_back(const_cast<char*>(command.c_str()));
    for (const auto& argument : arguments) {
        argumentVector.push_back(const_cast<char*>(argument.c_str()));
    }
    argumentVector.push_back(nullptr);

    // The client's environment without what it set for itself alone.
    fundamentals::ChildEnvironment environment;
    pid_t pid = 0;
    // The p variant searches PATH when the command has no slash. The pid is meaningful only when
    // the result is 0.
    if (const int error = posix_spawnp(&pid, command.c_str(), settings.actions(), settings.attributes(),
                                       argumentVector.data(), environment.block());
        error != 0) {
        throwError(error, "posix_spawnp");
    }
    // The kernel may hand out the pid of a child that ended before: what was kept of that one's end
    // is not this one's.
    ChildExitCollector::childStarted(Pid(pid));
    return Pid(pid);
}

}  // namespace tolvan::process_launching::internals
