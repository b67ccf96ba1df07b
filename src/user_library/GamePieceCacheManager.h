#pragma once

#include "communication/ActionMonitor.h"
#include "communication/ActionVisitor.h"
#include "fundamentals/SimpleClock.h"
#include "user_library/internals/CacheUpdateMethod.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::scheduling {
class OperationExecutor;
class SleepController;
template <typename T>
class OperationScheduler;
}  // namespace tolvan::scheduling

namespace tolvan::user_library {

// Keeps the piece cache of the library database fresh with two periodic invalidation runs on the
// given executor: the games-database one asks the backend which cached games changed since the last
// update (or refreshes all of them), the other refreshes the pieces of other sources for all cached
// games. Each run only pushes a game-data-changed event, which the game data observer turns into
// piece requests. It stops while the machine sleeps or the internet connection is lost and starts
// again on wake or reconnection, forcing the second run after a long absence. Main thread only: its
// state and both consumers belong to it (the executor's consumers must run there); the runs'
// producers work on executor threads with their own database sessions.
class GamePieceCacheManager : public QObject, public communication::ActionMonitor, public communication::ActionVisitor {
    Q_OBJECT

public:
    using SteadyClock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using SystemClock = fundamentals::SimpleClock<std::chrono::system_clock>;
    using Scheduler = scheduling::OperationScheduler<internals::CacheUpdateMethod>;

    // Both schedulers stay stopped until startOrUpdate(). The steady clock times the runs, the system
    // clock dates the cache updates; all must outlive the manager.
    GamePieceCacheManager(http::AuthenticatedRequestSender& sender, scheduling::OperationExecutor& executor,
                          const scheduling::SleepController& sleepController,
                          const SteadyClock& steadyClock = defaultSteadyClock(),
                          const SystemClock& systemClock = defaultSystemClock());
    ~GamePieceCacheManager() override;

    // The client core calls it when it is initialised and when the backend status check succeeds.
    void startOrUpdate();
    // Starts a run that is due; from the client core's service step.
    void processData();
    void stop();
    void changeInterval(const std::chrono::seconds& interval);
    void changeInitialDelay(const std::chrono::seconds& delay);
    bool isStarted() const;

    void handleAction(const communication::Action& action) override;
    void visit(const communication::InternetConnectivityChangedAction& action) override;

public slots:
    void onSleep();
    void onWake(const std::chrono::seconds& sleepDuration);

private:
    static const SteadyClock& defaultSteadyClock();
    static const SystemClock& defaultSystemClock();

    void onGamesDbInvalidated(internals::CacheUpdateMethod method);
    void updateSchedulerInterval(const std::chrono::seconds& interval);
    void resetScheduler(Scheduler& scheduler, const std::chrono::seconds& period);
    void stopSchedulers();

    http::AuthenticatedRequestSender& m_sender;
    scheduling::OperationExecutor& m_executor;
    const SteadyClock& m_steadyClock;
    const SystemClock& m_systemClock;
    // Expires with the manager, so that a consumer that runs later does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<Scheduler> m_gamesDbScheduler;
    std::unique_ptr<Scheduler> m_nonGamesDbScheduler;
    // The games-database scheduler left its initial delay for the interval.
    bool m_intervalApplied = false;
    // The next games-database result forces the other run.
    bool m_initialNonGamesDbPending = true;
    // processData() also lets the other run start once its timer allows.
    bool m_nonGamesDbRequested = false;
};

}  // namespace tolvan::user_library
