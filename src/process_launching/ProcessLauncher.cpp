/*
 * Carries a launch from a stored description to its final signal. The overload taking a StartInfo
 * stores it, decides on elevation and hands over to the bool overload, which reads the description
 * back, starts the process through the implementation and, when asked, waits and judges the exit
 * code. A failure travels back as an exception that the first overload records and signals before
 * passing it on. The asynchronous path runs the same sequence on a thread. The mutex guards the
 * stored description and the failure text, not the calls into the implementation.
 */
#include "process_launching/ProcessLauncher.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ScopeExecutor.h"
#include "process_launching/ProcessErrors.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/internals/ProcessLauncherImpl.h"
#include "service_library/Logger.h"
#include "threads/Thread.h"

namespace tolvan::process_launching {

using service_library::Logger;

ProcessLauncher::ProcessLauncher() : ProcessLauncher(std::make_unique<internals::ProcessLauncherImpl>()) {}

ProcessLauncher::ProcessLauncher(std::unique_ptr<ProcessLauncherImplementationInterface> implementation)
    : implementation_(std::move(implementation))
{
    // The signals can be emitted on the launch thread, and Qt needs both types registered to queue
    // them to a receiver living in another thread.
    qRegisterMetaType<LaunchedInfo>();
    qRegisterMetaType<StartInfo>();
}

ProcessLauncher::~ProcessLauncher()
{
    implementation_->signalAbort(fundamentals::AbortReason::ClientShutdown);
    if (thread_) {
        // The launch thread works on this object through a plain pointer, so it has to end before
        // the members are destroyed.
        thread_->join();
    }
}

void ProcessLauncher::storeStartInfo(const StartInfo& info)
{
    const std::lock_guard lock(mutex_);
    startInfo_ = info;
}

fundamentals::Optional<StartInfo> ProcessLauncher::storedStartInfo() const
{
    const std::lock_guard lock(mutex_);
    return startInfo_;
}

void ProcessLauncher::clearStartInfo()
{
    const std::lock_guard lock(mutex_);
    startInfo_.reset();
}

LaunchedInfo ProcessLauncher::launchProcess(const StartInfo& info)
{
    // `info` may be the stored description itself, which the sequence empties.
    const StartInfo description = info;
    storeStartInfo(description);
    Logger::Info("Launching process: {}.", description.toString());
    const bool elevated = implementation_->shouldBeElevated(description.elevationMode, description.command);
    try {
        return launchProcess(elevated);
    } catch (const std::exception& error) {
        // The stored description is already cleared here, hence the signal carries the local copy.
        // The reason is recorded first so that a directly connected listener can read it, and the
        // lock is released before the signal because lastLaunchFailure() takes the same mutex.
        recordLaunchFailure(error);
        emit processFailed(description);
        throw;
    }
}

LaunchedInfo ProcessLauncher::launchProcess(bool elevated)
{
    // Runs on each way out, return or throw. Without waiting that is right after the start, while
    // the process may still run; the returned report keeps its own pid.
    const fundamentals::ScopeExecutor resetting("Resetting Process Launcher", [this] {
        implementation_->clearPid();
        clearStartInfo();
    });
    const auto stored = storedStartInfo();
    if (!stored.hasValue()) {
        throw ProcessError(std::string("No start description is stored for the launch."));
    }
    const StartInfo& info = stored.value();

    LaunchedInfo report{Pid(), 0, elevated};
    if (elevated) {
        implementation_->startElevated(info.command, info.arguments, info.initialDirectory, info.bringToFront,
                                       report.pid, info.waitForTermination,
                                       info.elevationMode == ElevationMode::ElevateAllowSystemImpersonation);
    } else {
        implementation_->start(info.command, info.arguments, info.initialDirectory, info.elevationMode,
                               info.bringToFront, report.pid, report.elevated, info.waitForTermination);
    }
    emit processLaunched(report);
    if (!info.waitForTermination) {
        return report;
    }

    const std::int32_t code = implementation_->waitForExit(info.elevationMode, elevated);
    if (!isSuccessfulExitCode(info.successRanges, code)) {
        throw ProcessError(report.pid,
                           fmt::format("The execution of '{}' exited with a failure code. The exit code was expected "
                                       "to be {}.",
                                       info.command, info.successRanges),
                           code);
    }
    Logger::Info("Process finished successfully with exit code {}. {}", code, info.toString());
    report.exitCode = code;
    // The process has already succeeded, so an exception from a listener is logged and does not
    // turn the launch into a failure.
    try {
        emit processTerminated(report);
    } catch (const std::exception& error) {
        Logger::Error("Error while handling processTerminated signal: {}", error.what());
    } catch (...) {
        Logger::Error("Unknown error while handling processTerminated signal.");
    }
    return report;
}

void ProcessLauncher::recordLaunchFailure(const std::exception& error)
{
    const std::string reason = error_handling::shortErrorMessage(error);
    const std::lock_guard lock(mutex_);
    // Without a line break find() gives npos and the whole text is kept; "spawn failed\ndetails"
    // becomes "spawn failed".
    lastLaunchFailure_ = reason.substr(0, reason.find('\n'));
}

std::string ProcessLauncher::lastLaunchFailure() const
{
    const std::lock_guard lock(mutex_);
    return lastLaunchFailure_;
}

void ProcessLauncher::launchProcessAsync(const StartInfo& info)
{
    // One launch at a time: a launch thread that still runs is never destroyed.
    if (thread_) {
        thread_->join();
    }
    // Must follow the join: the earlier launch clears the stored description as it ends and would
    // erase the new one.
    storeStartInfo(info);
    thread_ = std::make_unique<threads::Thread>("Asynchronous Process Thread");
    thread_->start(&ProcessLauncher::processThread, this);
}

void ProcessLauncher::processThread(void* argument)
{
    auto* launcher = static_cast<ProcessLauncher*>(argument);
    try {
        const auto stored = launcher->storedStartInfo();
        if (!stored.hasValue()) {
            throw ProcessError(std::string("No start description is stored for the launch."));
        }
        // Goes through the StartInfo overload, so that a failure of the launch is recorded and
        // signalled before the exception is logged below.
        launcher->launchProcess(stored.value());
    } catch (const std::exception& error) {
        Logger::Error("Error inside process launcher thread. {}", error.what());
    }
}

void ProcessLauncher::killProcess()
{
    bool elevated = false;
    if (!isCurrentlyElevated()) {
        // With no description stored, as after a launch has ended, the kill is requested without
        // elevation.
        const auto stored = storedStartInfo();
        if (stored.hasValue()) {
            elevated = implementation_->shouldBeElevated(stored.value().elevationMode, stored.value().command);
        }
    }
    implementation_->kill(elevated);
    implementation_->clearPid();
    clearStartInfo();
}

void ProcessLauncher::reset()
{
    implementation_->clearPid();
    clearStartInfo();
}

void ProcessLauncher::detach()
{
    implementation_->signalAbort(fundamentals::AbortReason::ClientShutdown);
    if (thread_) {
        thread_->join();
    }
}

}  // namespace tolvan::process_launching
