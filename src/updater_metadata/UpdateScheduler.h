#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/TypeSafe.h"
#include "updater_metadata/UpdaterEnumerations.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tolvan::fundamentals {
enum class ReturnCode : std::int8_t;
}
namespace tolvan::process_launching {
class ProcessLauncher;
struct LaunchedInfo;
struct StartInfo;
}  // namespace tolvan::process_launching
namespace tolvan::scheduling {
class SleepController;
}

namespace tolvan::updater_metadata {

class UpdaterParameters;
class UpdateSchedulerTimer;

// Checks in the background for a newer client. Each check runs the updater twice: "BackgroundPrefetch"
// brings the newest updater into the prefetch folder and, when that succeeds, the prefetched
// updater runs "BackgroundNormal", whose exit code tells whether an update is pending. Checks come
// from the timer "System Self-update Check" (every check interval after a first delay) and from
// checkForUpdatesNow(). Ticks, launches and the handlers run on the timer's thread, which also
// emits every signal; checkForUpdatesNow() is for the main thread.
class UpdateScheduler : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    using IsEnabled = fundamentals::NonNullCallable<std::function<bool()>>;

    UpdateScheduler(std::unique_ptr<UpdaterParameters> parameters,
                    std::unique_ptr<process_launching::ProcessLauncher> launcher, TimePoint lastRun,
                    const scheduling::SleepController& sleepController, bool continueExecutionUponDeath,
                    IsEnabled isEnabled);
    ~UpdateScheduler() override;

    // The delay of the first check: the check delay when the last check lies more than about a
    // second in the future or at least one interval back, else what is left of the interval.
    static std::chrono::seconds firstCheckDelay(std::chrono::microseconds sinceLastRun,
                                                std::chrono::seconds checkInterval, std::chrono::seconds checkDelay);

    // An on-demand check, at once, unless one is running. It restarts the timer and so waits for a
    // running tick: call it from the main thread, never from a receiver of this scheduler's signals.
    void checkForUpdatesNow();
    bool isRunning() const;
    // When the timer fires next.
    TimePoint nextCheck() const;
    // One updater run; true when the updater was started.
    bool launch(UpdateStrategy strategy);

    void handleProcessLaunched(const process_launching::LaunchedInfo& info);
    void handleProcessTerminated(const process_launching::LaunchedInfo& info);
    void handleProcessFailed(const process_launching::StartInfo& startInfo);
    void sleep();
    void wake(const std::chrono::seconds& sleptFor);

signals:
    void aboutToCheck();
    void updateCheckStarted();
    void updateChecked();
    void updateAvailable();
    void noUpdateAvailable();
    void updateCheckFailed();

private:
    void tick();
    void restartTimer(std::chrono::seconds delay);
    // Emits through `signal`, logging (never passing on) what a receiver throws.
    void emitWrapped(const char* wrapperName, void (UpdateScheduler::*signal)());
    // The prefetched updater's signature verifies against the key; logs and reports when not.
    bool prefetchedUpdaterIsSigned(const std::string& command);
    void finishBackgroundNormal(fundamentals::ReturnCode code, std::int32_t exitCode, bool wasForced);
    fundamentals::Optional<UpdateStrategy> takeCurrentStrategy();

    std::unique_ptr<UpdaterParameters> m_parameters;
    std::atomic<bool> m_running{false};
    fundamentals::AbortSignal m_abortSignal;
    std::unique_ptr<process_launching::ProcessLauncher> m_launcher;
    std::unique_ptr<UpdateSchedulerTimer> m_timer;
    mutable std::mutex m_stateMutex;
    fundamentals::Optional<UpdateStrategy> m_currentStrategy;
    TimePoint m_lastRun;
    TimePoint m_lastNotification{};
    bool m_continueExecutionUponDeath;
    IsEnabled m_isEnabled;
    std::atomic<bool> m_forced{false};
    std::atomic<bool> m_missingUpdaterLogged{false};
    // When the timer was (re)started with which delay, and its last tick.
    TimePoint m_timerStart;
    std::chrono::seconds m_timerDelay{0};
    fundamentals::Optional<TimePoint> m_lastTick;
};

}  // namespace tolvan::updater_metadata
