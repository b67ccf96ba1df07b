#pragma once

#include <QObject>

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "fundamentals/Optional.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/ProcessLauncherImplementationInterface.h"
#include "process_launching/StartInfo.h"

namespace tolvan::threads {
class Thread;
}

namespace tolvan::process_launching {

// Starts one process at a time, synchronously or on a thread of its own, waits for it when asked,
// judges its exit code against the success ranges and reports the launch, the end and a failure
// through its signals. The signals are emitted on the thread that runs the launch (the caller's
// for launchProcess, the launch thread for launchProcessAsync). killProcess() and reset() may be
// called from another thread while a launch waits for its process.
class ProcessLauncher : public QObject {
    Q_OBJECT

public:
    ProcessLauncher();
    explicit ProcessLauncher(std::unique_ptr<ProcessLauncherImplementationInterface> implementation);
    ~ProcessLauncher() override;

    // Launches and, when the description asks so, waits for the end. Throws ProcessError (also for
    // an exit code outside the success ranges) after emitting processFailed.
    virtual LaunchedInfo launchProcess(const StartInfo& info);
    // The launch sequence for the stored start description.
    virtual LaunchedInfo launchProcess(bool elevated);

    // Stores the description and returns at once; the launch runs on the launch thread and never
    // throws to the caller. A previous asynchronous launch is waited for first.
    void launchProcessAsync(const StartInfo& info);
    // Why the last launch failed (the first line of its error, "Launching user process failed:
    // posix_spawnp: Exec format error"), for a listener of processFailed; empty before any failure.
    std::string lastLaunchFailure() const;

    void killProcess();
    void reset();
    // Aborts and waits for the launch thread (and so for the process it waits for).
    void detach();

    ProcessLauncherImplementationInterface* implementation() const { return implementation_.get(); }

signals:
    void processLaunched(const tolvan::process_launching::LaunchedInfo& launchedInfo);
    void processTerminated(const tolvan::process_launching::LaunchedInfo& launchedInfo);
    void processFailed(const tolvan::process_launching::StartInfo& startInfo);

protected:
    void storeStartInfo(const StartInfo& info);
    // Keeps the error's first line for lastLaunchFailure(); called before processFailed is emitted.
    void recordLaunchFailure(const std::exception& error);

private:
    static void processThread(void* launcher);
    fundamentals::Optional<StartInfo> storedStartInfo() const;
    void clearStartInfo();

    mutable std::mutex mutex_;
    fundamentals::Optional<StartInfo> startInfo_;
    std::string lastLaunchFailure_;
    std::unique_ptr<threads::Thread> thread_;
    std::unique_ptr<ProcessLauncherImplementationInterface> implementation_;
};

}  // namespace tolvan::process_launching

Q_DECLARE_METATYPE(tolvan::process_launching::LaunchedInfo)
Q_DECLARE_METATYPE(tolvan::process_launching::StartInfo)
