/*
 * Takes finished game sessions to the local database and the backend, and keeps downloads paused
 * while games run. Storing and uploading are done by tasks, which report each session through
 * gameSessionEvent to handleGameSessionSuccessful, and that passes it on to the
 * GameSessionListener as a notification. Sessions that are not to be stored have their running
 * record dropped instead. The set of running games drives the pause: it is re-evaluated when the
 * first game starts and when the last one ends.
 */
#include "client_core/ClientCoreGames.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameSessionListener.h"
#include "client_core/tasks/PendingGameSessionTask.h"
#include "error_handling/TracedError.h"
#include "fundamentals/AbortReason.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseReason.h"
#include "game_tracking/GameSessionStorer.h"
#include "game_tracking/GameTime.h"
#include "game_tracking/LastPlayedDateEntity.h"
#include "http/RequestSender.h"
#include "message_queues/GameDataChangedPush.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/ETaskSchedulingResult.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/SubSystemController.h"
#include "service_library/Logger.h"
#include "website_data/UserDataMonitor.h"

#include <fmt/format.h>

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>

#include <string>

namespace TolvanClient {

namespace {

using tolvan::service_library::Logger;

// Subscribes the core to the sessions a task uploaded, then hands it to the short-tasks thread.
// A refused push (a duplicate, anonymous mode, the shut-down) drops the task; its session is then
// only known to the log, so the line names it.
void pushGameSessionTask(ClientCoreGames& games, tolvan::scheduling::SubSystemController& controller,
                         PendingGameSessionTask* task, const std::string& description)
{
    // Takes over the reference that came with new, so callers pass a fresh task and never delete
    // it. The controller gets a reference of its own, which leaves this one valid for the
    // unsubscribing after a refusal.
    Poco::AutoPtr<PendingGameSessionTask> owned(task);
    // Subscribed before the push, because the task may run on its thread as soon as it is accepted
    // and its event would otherwise be missed.
    owned->gameSessionEvent += Poco::delegate(&games, &ClientCoreGames::handleGameSessionSuccessful);
    const auto result = controller.pushUniqueTask(Poco::AutoPtr<tolvan::scheduling::ClientTask>(owned));
    if (result != tolvan::scheduling::ETaskSchedulingResult::ScheduledOK) {
        owned->gameSessionEvent -= Poco::delegate(&games, &ClientCoreGames::handleGameSessionSuccessful);
        Logger::Warning("{} was refused: {}.", description, result);
    }
}

// The end is written as the raw tick count since the clock's epoch, which identifies the session
// in the log but is not a readable date.
std::string sessionDescription(const tolvan::fundamentals::GameReleaseKey& key, std::chrono::minutes duration,
                               const tolvan::game_tracking::SessionEnd& end)
{
    return fmt::format("The game session of '{}' ({} minutes, ended at {})", key.str(), duration.count(),
                       end.time_since_epoch().count());
}

}  // namespace

// Decides for both ways of storing, and logs why a session is skipped. A false answer obliges the
// caller to drop the running record of the session.
bool ClientCoreGames::shouldStoreGameSession(std::chrono::minutes duration) const
{
    using Storing = tolvan::game_tracking::GameSessionStorer::SessionStoring;
    switch (tolvan::game_tracking::GameSessionStorer::sessionStoringOf(duration)) {
    case Storing::Stored:
        return true;
    case Storing::PlayTimeNotTracked:
        Logger::Info("Skipping storing game session duration due to user preference.");
        return false;
    case Storing::NoWholeMinute:
        Logger::Info("Skipping storing game session as it was too short (0 minutes).");
        return false;
    }
    // Reached just for a value outside the cases above, which then counts as not to be stored.
    return false;
}

void ClientCoreGames::storeFinishedGameSessionLocally(const GameReleaseKey& key, std::chrono::minutes duration,
                                                      const SessionEnd& end, const SessionStart& start)
{
    storeGameSessionLocally(key, duration, end, start, false);
}

void ClientCoreGames::storeFinishedGameSessionLocallyNow(const GameReleaseKey& key, std::chrono::minutes duration,
                                                         const SessionEnd& end, const SessionStart& start)
{
    storeGameSessionLocally(key, duration, end, start, true);
}

// Common path of the two public variants: without now the task is queued, with now it has run by
// the time this returns.
void ClientCoreGames::storeGameSessionLocally(const GameReleaseKey& key, std::chrono::minutes duration,
                                              const SessionEnd& end, const SessionStart& start, bool now)
{
    const auto userId = tolvan::website_data::UserDataMonitor::Instance().userId();
    if (!shouldStoreGameSession(duration)) {
        // The session leaves no finished entry, so its running record, found by user, game and
        // start, must not stay behind.
        tolvan::game_tracking::GameSessionStorer::dropRunningGameSession(userId, key, start);
        return;
    }
    Logger::Info("Storing game session duration of {} minute(s) for product {} for user {} in local DB.",
                 duration.count(), key.str(), userId);
    auto* task = new StoreGameSessionLocallyTask(key, duration, end, userId, start);
    if (!now) {
        pushGameSessionTask(*this, m_services.subSystemController, task, sessionDescription(key, duration, end));
        return;
    }
    Poco::AutoPtr<PendingGameSessionTask> owned(task);
    // The task bypasses the controller here, so the subscription is made and ended by hand around
    // doWork, and the handler is called on this thread.
    owned->gameSessionEvent += Poco::delegate(this, &ClientCoreGames::handleGameSessionSuccessful);
    // Run on the caller's thread as the client stops: one try, which the stop does not wait past.
    owned->abort(tolvan::fundamentals::AbortReason::ClientShutdown);
    owned->doWork();
    owned->gameSessionEvent -= Poco::delegate(this, &ClientCoreGames::handleGameSessionSuccessful);
}

// Differs from the local variants in its task, which also uploads, and in taking the user from the
// request sender, the one whose requests carry the upload.
void ClientCoreGames::sendFinishedAndPendingGameSessions(const GameReleaseKey& key, std::chrono::minutes duration,
                                                         const SessionEnd& end, const SessionStart& start)
{
    if (!shouldStoreGameSession(duration)) {
        tolvan::game_tracking::GameSessionStorer::dropRunningGameSession(m_services.requestSender.userId(), key, start);
        return;
    }
    Logger::Info("Storing game session duration of {} minute(s) for product {} in local and remote DB.",
                 duration.count(), key.str());
    pushGameSessionTask(*this, m_services.subSystemController,
                        new StoreGameSessionLocallyAndRemotelyTask(m_services.requestSender, key, duration, end,
                                                                   m_services.requestSender.userId(), start),
                        sessionDescription(key, duration, end));
}

void ClientCoreGames::syncGameTimes()
{
    if (!m_services.requestSender.isSignedIn()) {
        Logger::Info("Skipping syncing game times due to user not being signed in.");
        return;
    }
    // Read once, so that the log line, the task and the description of a refusal all speak of the
    // same user.
    const auto userId = m_services.requestSender.userId();
    Logger::Info("Syncing game times of user {} with backend.", userId);
    pushGameSessionTask(*this, m_services.subSystemController,
                        new UploadPendingGameSessionsTask(m_services.requestSender, userId),
                        fmt::format("The upload of the pending game sessions of user {}", userId));
}

void ClientCoreGames::handleGameSessionSuccessful(const tolvan::game_tracking::GameSession& session)
{
    // The session is copied into the notification, since the reference belongs to the event and
    // may end before the listener is called.
    m_services.notifications.enqueue(makeCoreNotification<GameSessionListener>(
        [session](GameSessionListener* listener) { listener->onGameSessionSuccessful(session); }));
}

// Keeps the set of running games and acts on its edges. With A started the set holds 1 and the
// pause is evaluated; B makes it 2 and nothing happens; A ends and B is left, still nothing; B
// ends, the set is empty and downloads are released. A key that maps to no product ID skips the
// launch mark but still counts for the pause.
void ClientCoreGames::handleGameSessionCount(const GameReleaseKey& key, bool started)
{
    // Started: its process runs, which the writers of its files see from now on; finished: the
    // launch is over all the same.
    if (const auto productId = tolvan::fundamentals::tryToProductId(key)) {
        tolvan::product_management::GameFileWriters::Instance().launchEnded(*productId);
    }
    if (started) {
        m_gamesWithRunningSession.insert(key);
        if (m_gamesWithRunningSession.size() == 1) {
            updateGameLaunchedPauseState();
        }
        return;
    }
    // Erasing a key that was not in the set does no harm; if the set is empty, the release below
    // is merely repeated.
    m_gamesWithRunningSession.erase(key);
    if (m_gamesWithRunningSession.empty()) {
        updateGameLaunchedPauseState();
    }
}

// Works out the state afresh from the set and the preference, so it can be called again at any
// time. With the preference off, even the start of the first game ends in the unpause branch.
// Pause and unpause name the same reason, which must stay so for the one to undo the other.
void ClientCoreGames::updateGameLaunchedPauseState()
{
    constexpr auto reason = tolvan::fundamentals::PauseReason::GameLaunched;
    if (!m_gamesWithRunningSession.empty() &&
        tolvan::preferences::Preferences::Instance().pauseDownloadsWhenPlaying()) {
        Logger::Debug("Client core is pausing downloads because of {}.", reason);
        m_services.subSystemController.pause(reason);
        return;
    }
    Logger::Debug("Client core is unpausing downloads because of {}.", reason);
    m_services.subSystemController.unpause(reason);
}

// Gathers the games for which the user has a last played date or a play time, and announces them
// as changed so that their pieces are refreshed.
void ClientCoreGames::scheduleRefreshGamePlayBulkPieces(unsigned long long userId)
{
    if (m_services.singleGameMode.enabled) {
        Logger::Info("Skipping refreshing gameplay game pieces due to single game mode.");
        return;
    }
    using Keys = std::set<GameReleaseKey>;
    auto producer = [userId](const tolvan::fundamentals::AbortSignal& abort) -> Keys {
        Keys keys;
        if (abort) {
            return keys;
        }
        tolvan::product_storage::tolvan_db::TolvanDb database("Load All PlayDates and GameTimes");
        for (const auto& row : tolvan::game_tracking::allLastPlayedDates(database.session())) {
            // The tables are read for all users, so each row is filtered here. The set merges both
            // reads: a game with a date and a play time is listed once.
            if (row.userId() == userId) {
                keys.insert(row.grk());
            }
        }
        // An abort between the two reads gives an empty set instead of half the games, and the
        // consumer pushes nothing for an empty one.
        if (abort) {
            return {};
        }
        for (const auto& row : tolvan::game_tracking::allGameTimes(database.session())) {
            if (row.userId() == userId) {
                keys.insert(row.grk());
            }
        }
        return keys;
    };
    auto consumer = [](Keys&& keys) {
        Logger::Info("Passing {} lastPlayedDate and myPlayTime gamePieces to GameDataObserver for refresh.",
                     keys.size());
        if (!keys.empty()) {
            // Both messages get the same merged set, so a game that has a last played date but no
            // play time is announced in both.
            tolvan::communication::message_queues::pushGameTouchDataChangedForGrk(keys);
            tolvan::communication::message_queues::pushGameTimeTrackingGameDataChangedForGrks(keys);
        }
    };
    auto errorHandler = [](const std::exception& error) {
        Logger::Error("Failed to retrieve the gameplay data from DB. Error: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    };
    m_services.genericRunner.runProducer<Keys>("Scheduling refreshing of GamePlay bulk Pieces", producer, consumer,
                                               errorHandler);
}

}  // namespace TolvanClient
