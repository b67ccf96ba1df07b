#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/StdChronoClock.h"
#include "problem_reports/GameIssue.h"
#include "problem_reports/GamesPlayingFailedType.h"
#include "process_launching/LaunchedInfo.h"
#include "process_launching/Pid.h"
#include "process_launching/ProcessArgument.h"
#include "product_management/OverlayConfiguration.h"
#include "service_message_interchange/ServiceProcessLauncher.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace tolvan::game_tracking::internals {

// Progress of the one overlay launch of a LaunchOverlay.
enum class OverlayLaunchState : int {
    Idle = 0,
    Launching = 1,
    Launched = 2,
};

// Starts the in-game overlay program for one running game process. The command line is a contract
// with that separate program: it names the product, the client's language, the game process, the
// environment, the overlay's web cache and screenshot folders and the product's injection options.
// The overlay keeps running on its own once started; this object is used for one launch.
//
// attachOverlay() runs on the game runner's thread; handleProcessLaunched runs on the launcher's
// thread. The state and the overlay's process id are atomic, the id written before the state.
class LaunchOverlay : public QObject {
    Q_OBJECT

public:
    LaunchOverlay(fundamentals::ProductId productId, std::string overlayExecutablePath, bool isProduction,
                  std::vector<process_launching::ProcessArgument> baseArguments,
                  product_management::OverlayInjectionMethod injectionMethod,
                  std::set<product_management::OverlayFlag> flags, const std::chrono::seconds& launchTimeout,
                  const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock);
    ~LaunchOverlay() override;

    // Starts the overlay for the game process and returns the overlay's process id. Throws
    // TimeoutError when the launcher does not report the start within the time-out.
    std::uint32_t attachOverlay(process_launching::Pid gamePid, bool elevate, const std::string& screenshotFolder,
                                const fundamentals::language::Language& language);

    std::vector<process_launching::ProcessArgument> prepareArguments(process_launching::Pid gamePid,
                                                                     const fundamentals::language::Language& language,
                                                                     const std::string& screenshotFolder) const;

    void handleProcessLaunched(const process_launching::LaunchedInfo& info);

    // "product ID=…, overlay filepath='…', started=…, running=…, closed=0, connect to test
    // environment=…, additional arguments=(…), timeout=…s, process ID=…, injection method=…".
    std::string toText() const;

private:
    fundamentals::ProductId m_productId;
    std::string m_overlayExecutablePath;
    service_message_interchange::ServiceProcessLauncher m_launcher;
    std::atomic<OverlayLaunchState> m_state{OverlayLaunchState::Idle};
    bool m_isTestEnvironment;
    std::vector<process_launching::ProcessArgument> m_baseArguments;
    std::chrono::seconds m_launchTimeout;
    std::atomic<std::uint32_t> m_overlayPid{0};
    product_management::OverlayInjectionMethod m_injectionMethod;
    std::set<product_management::OverlayFlag> m_flags;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
};

std::ostream& operator<<(std::ostream& stream, const LaunchOverlay& launch);

// The overlay could not attach to a running game.
class AttachingOverlayFailedReport : public problem_reports::GamesPlayingFailedType {
public:
    AttachingOverlayFailedReport(const problem_reports::GameIssue& game, const std::string& errorText,
                                 const std::string& path, const bool& elevated);
};

}  // namespace tolvan::game_tracking::internals
