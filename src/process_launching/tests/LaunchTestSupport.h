/*
 * Helpers for tests that launch processes: one builds a StartInfo, the other collects a launcher's
 * signals under a mutex so that a test can wait for a launch and then inspect what was reported.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "process_launching/ProcessLauncher.h"

namespace tolvan::process_launching::testing_support {

// Records what a launcher signals; safe to read after the launch has ended.
struct SignalRecorder {
    explicit SignalRecorder(ProcessLauncher& launcher)
    {
        // With no context object, the lambda runs in the emitting thread, hence the lock. It also
        // captures this, so the recorder must outlive every signal the launcher still emits.
        QObject::connect(&launcher, &ProcessLauncher::processLaunched, [this](const LaunchedInfo& info) {
            const std::lock_guard lock(mutex);
            launched.push_back(info);
            changed.notify_all();
        });
        QObject::connect(&launcher, &ProcessLauncher::processTerminated, [this](const LaunchedInfo& info) {
            const std::lock_guard lock(mutex);
            terminated.push_back(info);
        });
        QObject::connect(&launcher, &ProcessLauncher::processFailed, [this](const StartInfo& info) {
            const std::lock_guard lock(mutex);
            failed.push_back(info);
            changed.notify_all();
        });
    }

    bool awaitLaunch()
    {
        std::unique_lock lock(mutex);
        // The predicate is tested before waiting, so a launch already recorded returns at once.
        // Only a launch satisfies it: after a minute without one the result is false, even if
        // processFailed arrived.
        return changed.wait_for(lock, std::chrono::minutes(1), [&] { return !launched.empty(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LaunchedInfo> launched;
    std::vector<LaunchedInfo> terminated;
    std::vector<StartInfo> failed;
};

inline StartInfo startOf(const std::string& command, SuccessRanges ranges = SuccessRanges::Zero,
                         ElevationMode mode = ElevationMode::DontChange)
{
    StartInfo info;
    info.command = command;
    info.successRanges = ranges;
    info.elevationMode = mode;
    return info;
}

}  // namespace tolvan::process_launching::testing_support
