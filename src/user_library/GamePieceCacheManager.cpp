#include "user_library/GamePieceCacheManager.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationScheduler.h"
#include "scheduling/SleepController.h"
#include "service_library/Logger.h"
#include "user_library/internals/GamePieceCacheUpdater.h"

#include <exception>
#include <string>

namespace tolvan::user_library {

using internals::CacheUpdateMethod;
using service_library::Logger;

namespace {

constexpr const char* gamesDbInvalidationName = "Game piece cache invalidation";
constexpr const char* nonGamesDbInvalidationName = "Non-Games-DB game piece cache invalidation";

std::chrono::seconds cacheInvalidationInterval()
{
    return preferences::ConfigurationProvider::instance().updateGamePiecesCacheIntervalValue(
        preferences::ConfigurationProvider::TimeIntervalResolution::Seconds);
}

std::chrono::seconds cacheInvalidationDelay()
{
    return preferences::ConfigurationProvider::instance().updateGamePiecesCacheDelayValue(
        preferences::ConfigurationProvider::TimeIntervalResolution::Seconds);
}

// One run's own main-database session and updater; the session commits what the run stored.
template <typename Run>
CacheUpdateMethod runCacheUpdater(const char* sessionName, http::AuthenticatedRequestSender& sender,
                                  const GamePieceCacheManager::SystemClock& clock, Run run)
{
    product_storage::tolvan_db::TolvanDb database(sessionName);
    const auto queue = communication::MessageQueuesRegistry::Instance().queue<client_base::GameDataChangedEvent>(
        communication::MessageQueueId::GameDataChanged);
    internals::GamePieceCacheUpdater updater(sender, database.session(), queue,
                                             preferences::Preferences::Instance().language(), clock);
    const CacheUpdateMethod method = run(updater);
    database.release();
    return method;
}

}  // namespace

GamePieceCacheManager::GamePieceCacheManager(http::AuthenticatedRequestSender& sender,
                                             scheduling::OperationExecutor& executor,
                                             const scheduling::SleepController& sleepController,
                                             const SteadyClock& steadyClock, const SystemClock& systemClock)
    : m_sender(sender), m_executor(executor), m_steadyClock(steadyClock), m_systemClock(systemClock)
{
    // The producers run on executor threads and may outlive the manager: they hold only what outlives
    // it. The consumers run on the main thread, where the manager is destroyed, after it only while
    // it lives.
    const std::shared_ptr<bool> alive = m_alive;
    m_gamesDbScheduler = std::make_unique<Scheduler>(
        m_executor, gamesDbInvalidationName,
        [&sender, &systemClock](const fundamentals::AbortSignal& abort) {
            return runCacheUpdater(
                gamesDbInvalidationName, sender, systemClock,
                [&abort](internals::GamePieceCacheUpdater& updater) { return updater.updateCacheFromBackends(abort); });
        },
        [this, alive = std::weak_ptr<bool>(alive)](CacheUpdateMethod&& method) {
            if (alive.lock()) {
                onGamesDbInvalidated(method);
            }
        },
        [](const std::exception& error) {
            Logger::Error("Failed scheduling game piece cache invalidation: {}", error.what());
        });
    m_nonGamesDbScheduler = std::make_unique<Scheduler>(
        m_executor, nonGamesDbInvalidationName,
        [&sender, &systemClock](const fundamentals::AbortSignal&) {
            return runCacheUpdater(nonGamesDbInvalidationName, sender, systemClock,
                                   [](internals::GamePieceCacheUpdater& updater) {
                                       return updater.updateCacheOfNonGamesDbPieces() ? CacheUpdateMethod::AllGames
                                                                                      : CacheUpdateMethod::None;
                                   });
        },
        [this, alive = std::weak_ptr<bool>(alive)](CacheUpdateMethod&&) {
            if (alive.lock()) {
                m_initialNonGamesDbPending = false;
            }
        },
        [](const std::exception& error) {
            Logger::Error("Failed scheduling non-Games-DB game piece cache invalidation: {}", error.what());
        });
    connect(&sleepController, &scheduling::SleepController::sleep, this, &GamePieceCacheManager::onSleep);
    connect(&sleepController, &scheduling::SleepController::wake, this, &GamePieceCacheManager::onWake);
}

GamePieceCacheManager::~GamePieceCacheManager() = default;

const GamePieceCacheManager::SteadyClock& GamePieceCacheManager::defaultSteadyClock()
{
    return fundamentals::stdChronoClock;
}

const GamePieceCacheManager::SystemClock& GamePieceCacheManager::defaultSystemClock()
{
    return fundamentals::systemChronoClock;
}

void GamePieceCacheManager::onGamesDbInvalidated(CacheUpdateMethod method)
{
    switch (method) {
    case CacheUpdateMethod::ChangedGames:
        m_nonGamesDbRequested = false;
        if (m_initialNonGamesDbPending) {
            Logger::Info("Force-scheduling non-Games-DB game piece cache invalidation because the first game piece "
                         "cache update happened only for updated releases.");
            m_nonGamesDbScheduler->forceSchedule();
        }
        break;
    case CacheUpdateMethod::AllGames:
        Logger::Debug("Game piece cache update was scheduled for all games. Resetting non-Games-DB update scheduler.");
        m_nonGamesDbRequested = false;
        resetScheduler(*m_nonGamesDbScheduler, cacheInvalidationInterval());
        break;
    case CacheUpdateMethod::None:
        if (m_initialNonGamesDbPending) {
            Logger::Info("Force-scheduling non-Games-DB game piece cache invalidation,because it is an initial one.");
            m_nonGamesDbScheduler->forceSchedule();
        } else {
            m_nonGamesDbRequested = true;
        }
        break;
    }
    m_initialNonGamesDbPending = false;
}

void GamePieceCacheManager::processData()
{
    if (m_gamesDbScheduler->scheduleIfPossible()) {
        m_nonGamesDbRequested = false;
        if (!m_intervalApplied) {
            changeInterval(cacheInvalidationInterval());
            m_intervalApplied = true;
        }
    }
    if (m_nonGamesDbRequested) {
        m_nonGamesDbScheduler->scheduleIfPossible();
    }
}

void GamePieceCacheManager::startOrUpdate()
{
    Logger::Info("Starting or updating game piece cache manager.");
    resetScheduler(*m_nonGamesDbScheduler, cacheInvalidationInterval());
    if (m_gamesDbScheduler->isStarted() && m_intervalApplied) {
        changeInterval(cacheInvalidationInterval());
    } else {
        changeInitialDelay(cacheInvalidationDelay());
    }
}

void GamePieceCacheManager::stop()
{
    stopSchedulers();
}

void GamePieceCacheManager::changeInterval(const std::chrono::seconds& interval)
{
    Logger::Info("Changing game piece cache invalidation interval to {}s.", interval.count());
    updateSchedulerInterval(interval);
}

void GamePieceCacheManager::changeInitialDelay(const std::chrono::seconds& delay)
{
    Logger::Info("Changing game piece cache invalidation delay to {}s.", delay.count());
    updateSchedulerInterval(delay);
}

bool GamePieceCacheManager::isStarted() const
{
    return m_gamesDbScheduler->isStarted();
}

void GamePieceCacheManager::updateSchedulerInterval(const std::chrono::seconds& interval)
{
    if (m_gamesDbScheduler->isStarted() && m_gamesDbScheduler->interval() == interval) {
        return;
    }
    if (interval != std::chrono::seconds::zero()) {
        resetScheduler(*m_gamesDbScheduler, interval);
        return;
    }
    Logger::Info("Stopping game piece cache manager.");
    stopSchedulers();
}

void GamePieceCacheManager::resetScheduler(Scheduler& scheduler, const std::chrono::seconds& period)
{
    scheduler.startTimer(period, m_steadyClock);
}

void GamePieceCacheManager::stopSchedulers()
{
    m_intervalApplied = false;
    m_gamesDbScheduler->stopTimer();
    m_nonGamesDbScheduler->stopTimer();
}

void GamePieceCacheManager::onSleep()
{
    Logger::Info("Stopping game piece cache manager due to system sleep.");
    stopSchedulers();
}

void GamePieceCacheManager::onWake(const std::chrono::seconds& sleepDuration)
{
    Logger::Info("Starting game piece cache manager due to system wake.");
    startOrUpdate();
    const auto threshold = preferences::config_preferences::updateGamePiecesCacheAfterReconnectThreshold();
    if (sleepDuration > threshold) {
        Logger::Info("Force-scheduling non-Games-DB cache invalidation because wake-up happened after {}s (more than "
                     "the threshold of {}s).",
                     sleepDuration.count(), threshold.count());
        m_nonGamesDbScheduler->forceSchedule();
    } else {
        m_initialNonGamesDbPending = true;
    }
}

void GamePieceCacheManager::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void GamePieceCacheManager::visit(const communication::InternetConnectivityChangedAction& action)
{
    if (!action.isConnected()) {
        Logger::Info("Stopping game piece cache manager after losing internet connection.");
        stopSchedulers();
        return;
    }
    Logger::Info("Starting game piece cache manager after regaining internet connection.");
    startOrUpdate();
    const auto threshold = preferences::config_preferences::updateGamePiecesCacheAfterReconnectThreshold();
    const std::chrono::milliseconds offline(action.sinceLastOnline());
    if (offline > threshold) {
        Logger::Info("Force-scheduling non-Games-DB cache invalidation because internet connection was regained after "
                     "{}s (more than the threshold of {}s).",
                     std::chrono::duration_cast<std::chrono::seconds>(offline).count(), threshold.count());
        m_nonGamesDbScheduler->forceSchedule();
    } else {
        m_initialNonGamesDbPending = true;
    }
}

}  // namespace tolvan::user_library
