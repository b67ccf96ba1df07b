/*
 * Launches a process, remembers it by pid and process descriptor, and later waits for it or kills
 * it. start() replaces the remembered process under the mutex and either marks the child for
 * waitForExit() or hands it to the exit collector. kill() signals through the descriptor when
 * there is one and then forgets the pid, while the separate mark for waiting stays. The mutex is
 * not held during the blocking wait, so a kill can get through meanwhile.
 */
#include "process_launching/internals/ProcessLauncherImpl.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "error_handling/TracedError.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/BundleExecutable.h"
#include "process_launching/internals/ChildExitCollector.h"
#include "process_launching/internals/PosixSpawn.h"
#include "service_library/Logger.h"

namespace tolvan::process_launching::internals {
namespace {

using service_library::Logger;

// The C library of this platform declares these without C linkage, so they are called directly.
int openProcessDescriptor(Pid pid)
{
    // Gives -1 on failure, which kill() takes as the sign to fall back to the plain pid.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid.value(), 0u));
}

int sendSignal(int processDescriptor, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, processDescriptor, signal, nullptr, 0u));
}

// Exit statuses are 0..255 here; the client's own return codes are negative 8-bit numbers.
std::int32_t asClientExitCode(std::int32_t status)
{
    // Reads the byte as two's complement: 200 becomes -56 while 127 stays 127. A value outside
    // 0..255, such as 300, passes unchanged.
    return status >= 0 && status <= 255 ? static_cast<std::int8_t>(static_cast<std::uint8_t>(status)) : status;
}

}  // namespace

// Releases the descriptor only; a child still running is neither killed nor waited for.
ProcessLauncherImpl::~ProcessLauncherImpl()
{
    const std::lock_guard lock(mutex_);
    clearPidLocked();
}

bool ProcessLauncherImpl::shouldBeElevated(const ElevationMode& mode, const std::string&)
{
    return mode == ElevationMode::Elevate;
}

void ProcessLauncherImpl::start(const std::string& command, const std::vector<ProcessArgument>& arguments,
                                const std::string& initialDirectory, const ElevationMode&, bool bringToFront, Pid& pid,
                                bool& elevated, bool waitForTermination)
{
    elevated = false;
    const auto bundle = bundleExecutable(command);
    Pid started;
    try {
        // A bundle starts in the client's own directory, as it does where bundles are native.
        started = bundle.hasValue() ? spawnProcess(bundle.value(), toStringVector(arguments), std::string())
                                    : spawnProcess(command, toStringVector(arguments), initialDirectory);
    } catch (const std::system_error& error) {
        throw ProcessError("Launching user process failed: " + std::string(error.what()), error);
    }
    if (started.isNone()) {
        throw ProcessError(started, "Failed to launch " + command);
    }
    {
        const std::lock_guard lock(mutex_);
        // Closes the descriptor of an earlier launch, which would leak when overwritten below.
        clearPidLocked();
        pid_ = started;
        childToWaitFor_ = waitForTermination ? started : Pid();
        // Opened before the collector can reap the child: until then its id stays taken, so the
        // descriptor refers to this child.
        processDescriptor_ = openProcessDescriptor(started);
    }
    pid = started;
    if (!waitForTermination) {
        // The child already runs, so a failure to collect its exit is logged and does not fail the
        // launch.
        try {
            ChildExitCollector::collect(started);
        } catch (const std::exception&) {
            Logger::Error("Failed to connect child signal handler, there may be zombies.");
        }
    }
    if (bringToFront) {
        Logger::Debug("Bringing process {} to the front is not supported on this platform.", started);
    }
}

void ProcessLauncherImpl::startElevated(const std::string& command, const std::vector<ProcessArgument>& arguments,
                                        const std::string& initialDirectory, bool bringToFront, Pid& pid,
                                        bool waitForTermination, bool)
{
    Logger::Warning("The macOS platform does not support launching elevated processes.");
    bool elevated = false;
    start(command, arguments, initialDirectory, ElevationMode::DontChange, bringToFront, pid, elevated,
          waitForTermination);
}

std::int32_t ProcessLauncherImpl::waitForExit(ElevationMode, bool) const
{
    Pid pid;
    {
        const std::lock_guard lock(mutex_);
        // The mark is used once: a later call falls back to pid_, which is none after a kill.
        pid = childToWaitFor_.isNone() ? pid_ : childToWaitFor_;
        childToWaitFor_ = Pid();
    }
    const auto code = waitForProcessExit(pid);
    if (!code.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Process PID {} terminated but neither through exit nor signal!", pid));
    }
    return asClientExitCode(code.value());
}

void ProcessLauncherImpl::kill(bool)
{
    // Held from the check to the signal, so that start() or clearPid() cannot swap or close the
    // descriptor in between.
    const std::lock_guard lock(mutex_);
    if (!isProcessRunning(pid_)) {
        Logger::Info("Did not kill process PID, {}, as it's not running.", pid_);
        return;
    }
    const int result =
        processDescriptor_ >= 0 ? sendSignal(processDescriptor_, SIGKILL) : ::kill(pid_.value(), SIGKILL);
    // ESRCH means the process ended after the check, which is as good as killed. On another error
    // the exception leaves pid_ and the descriptor in place, so the kill can be tried again.
    if (result != 0 && errno != ESRCH) {
        throw ProcessError(fmt::format("Could not kill the process with PID {}.", pid_),
                           std::system_error(errno, std::generic_category(), "kill"));
    }
    clearPidLocked();
}

void ProcessLauncherImpl::signalAbort(fundamentals::AbortReason reason)
{
    abortSignal_.signal(reason);
}

void ProcessLauncherImpl::clearPid()
{
    const std::lock_guard lock(mutex_);
    clearPidLocked();
}

Pid ProcessLauncherImpl::pidForTesting() const
{
    const std::lock_guard lock(mutex_);
    return pid_;
}

// The caller holds mutex_, which is not recursive; hence the split from clearPid().
// childToWaitFor_ is left alone on purpose.
void ProcessLauncherImpl::clearPidLocked()
{
    if (processDescriptor_ >= 0) {
        ::close(processDescriptor_);
        // Keeps a second call from closing a number the system may have given to another file.
        processDescriptor_ = -1;
    }
    pid_ = Pid();
}

}  // namespace tolvan::process_launching::internals
