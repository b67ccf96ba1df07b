#pragma once

#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/Pid.h"
#include "process_launching/StartInfo.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <utility>

namespace tolvan::game_tracking {
class LaunchRequest;
}

namespace tolvan::game_tracking::internals {

// Starts the executable of one play task and waits, for at most the launch time-out, until the
// launcher reports the start or its failure. A missing working directory or executable is reported
// as a problem before anything starts.
//
// start() runs on the game thread; the two handlers run on the launcher's "Asynchronous Process
// Thread". They write the process id and the elevated flag before they set the finished flag, and
// the game thread reads those only after it saw the flag. The request and the time-out are the
// caller's and must outlive this object.
class LaunchGame : public QObject {
    Q_OBJECT

public:
    LaunchGame(const LaunchRequest& request, const std::chrono::milliseconds& launchTimeout,
               const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock);
    // Waits for the launcher's thread, so that a late report lands in a live object.
    ~LaunchGame() override;

    // The started process and whether it runs elevated; process id 0 after a reported failure.
    // Throws TracedError when the working directory or the executable is missing or the launcher
    // could not start the program (with the launcher's reason), TimeoutError when the launcher
    // reports nothing within the time-out.
    std::pair<process_launching::Pid, bool> start();

    void handleProcessLaunched(const process_launching::LaunchedInfo& info);
    void handleProcessLaunchFailed(const process_launching::StartInfo& info);

private:
    // The executable the play task names; an empty text when a store play task's path leaves the
    // install folder, which is treated like a missing file.
    std::string executablePath() const;
    void reportMissingWorkingDirectory(const std::string& directory) const;
    void reportMissingExecutable(const std::string& executable) const;

    service_message_interchange::ServiceProcessLauncher m_launcher;
    std::atomic<bool> m_launchFinished{false};
    const LaunchRequest& m_request;
    const std::chrono::milliseconds& m_launchTimeout;
    process_launching::Pid m_launchedPid;
    bool m_launchedElevated = false;
    // Why the launcher could not start the game; set on the launch thread before m_launchFinished.
    std::string m_launchFailure;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
};

}  // namespace tolvan::game_tracking::internals
