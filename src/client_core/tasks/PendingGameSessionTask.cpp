#include "client_core/tasks/PendingGameSessionTask.h"

#include "error_handling/TracedError.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <exception>

namespace TolvanClient {

using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

namespace {

std::string sessionEndText(const tolvan::game_tracking::SessionEnd& end)
{
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", end);
}

}  // namespace

PendingGameSessionTask::PendingGameSessionTask(std::uint64_t userId) : m_storer(userId), m_userId(userId) {}

PendingGameSessionTask::~PendingGameSessionTask() = default;

std::string PendingGameSessionTask::idString() const
{
    return "PendingGameSessionTask";
}

tolvan::scheduling::AnonymousModeReaction PendingGameSessionTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Abort;
}

tolvan::scheduling::SubSystemId PendingGameSessionTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool PendingGameSessionTask::isPeriodicallyScheduled() const
{
    return false;
}

void PendingGameSessionTask::onAuthLost() {}

void PendingGameSessionTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_storer.abort(reason);
    m_abortSignal.signal(reason);
}

tolvan::scheduling::ScheduledTaskId
PendingGameSessionTask::sessionTaskId(const tolvan::fundamentals::GameReleaseKey& key,
                                      const tolvan::game_tracking::SessionEnd& sessionEnd, std::uint64_t userId,
                                      const std::optional<tolvan::game_tracking::SessionStart>& sessionStart)
{
    // A play of a start by its identity: two plays that end in the same second are two tasks.
    return tolvan::scheduling::ScheduledTaskId{
        "PendingGameSessionTask " +
            (sessionStart ? tolvan::game_tracking::GameSessionStorer::playIdOf(userId, key, *sessionStart)
                          : std::to_string(sessionEnd.time_since_epoch().count())),
        key};
}

StoreGameSessionLocallyTask::StoreGameSessionLocallyTask(
    tolvan::fundamentals::GameReleaseKey key, std::chrono::minutes duration,
    tolvan::game_tracking::SessionEnd sessionEnd, std::uint64_t userId,
    std::optional<tolvan::game_tracking::SessionStart> sessionStart)
    : PendingGameSessionTask(userId), m_releaseKey(std::move(key)), m_duration(duration), m_sessionEnd(sessionEnd),
      m_sessionStart(sessionStart)
{
}

StoreGameSessionLocallyTask::~StoreGameSessionLocallyTask() = default;

tolvan::scheduling::ScheduledTaskId StoreGameSessionLocallyTask::scheduledTaskId() const
{
    return sessionTaskId(m_releaseKey, m_sessionEnd, m_userId, m_sessionStart);
}

void StoreGameSessionLocallyTask::doWorkImpl()
{
    Logger::Info("Storing game '{}' session (length={}min, end date={}) locally for user {}.", m_releaseKey.str(),
                 m_duration.count(), sessionEndText(m_sessionEnd), m_userId);
    // A failure that is not waited out fails the task, so that the session's loss is not
    // reported as its success.
    TolvanDb db("StoreGameSessionLocallyTask::doWorkImpl");
    using Store = tolvan::game_tracking::GameSessionStorer::FinishedStore;
    if (m_storer.storeGameSession(db, m_releaseKey, m_duration, m_sessionEnd, m_sessionStart) == Store::Stored) {
        (void)m_storer.moveKeptGameSessions(db);
    }
    db.release();
}

StoreGameSessionLocallyAndRemotelyTask::StoreGameSessionLocallyAndRemotelyTask(
    tolvan::http::AuthenticatedRequestSender& sender, tolvan::fundamentals::GameReleaseKey key,
    std::chrono::minutes duration, tolvan::game_tracking::SessionEnd sessionEnd, std::uint64_t userId,
    std::optional<tolvan::game_tracking::SessionStart> sessionStart)
    : PendingGameSessionTask(userId), m_sender(sender), m_releaseKey(std::move(key)), m_duration(duration),
      m_sessionEnd(sessionEnd), m_sessionStart(sessionStart)
{
}

StoreGameSessionLocallyAndRemotelyTask::~StoreGameSessionLocallyAndRemotelyTask() = default;

tolvan::scheduling::ScheduledTaskId StoreGameSessionLocallyAndRemotelyTask::scheduledTaskId() const
{
    return sessionTaskId(m_releaseKey, m_sessionEnd, m_userId, m_sessionStart);
}

void StoreGameSessionLocallyAndRemotelyTask::doWorkImpl()
{
    Logger::Info("Storing game '{}' session (length={}min, end date={}) locally and remotely for user {}.",
                 m_releaseKey.str(), m_duration.count(), sessionEndText(m_sessionEnd), m_userId);
    storeGameSession();
    // The refresh of the game's play pieces is asked for before anyone hears of the stored session.
    // It runs later, on the library's threads: a page that asks on hearing of the session may still
    // be answered from the cache, and the refreshed pieces reach every page once they are stored.
    tolvan::communication::message_queues::pushGamePlayGameDataChangedForGrk(m_releaseKey);
    for (const auto& session : m_storer.uploadedGameSessions()) {
        gameSessionEvent.notify(this, session);
    }
}

void StoreGameSessionLocallyAndRemotelyTask::storeGameSession()
{
    // The session is kept until its row is written; a failure that is not waited out fails the
    // task. Only then is it uploaded, with the other pending ones: a failed upload leaves the rows
    // pending for the next one. A session beside another play's row of its end is uploaded after
    // that row, by the same upload.
    TolvanDb db("StoreGameSessionLocallyAndRemotelyTask::storeGameSession");
    using Store = tolvan::game_tracking::GameSessionStorer::FinishedStore;
    if (m_storer.storeGameSession(db, m_releaseKey, m_duration, m_sessionEnd, m_sessionStart) == Store::NotStored) {
        return;
    }
    try {
        m_storer.sendPendingGameSessionsToBackend(db, m_sender);
        db.release();
    } catch (const tolvan::error_handling::TracedError& error) {
        Logger::Error("Error while uploading the game session for product '{}': {}", m_releaseKey.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
}

UploadPendingGameSessionsTask::UploadPendingGameSessionsTask(tolvan::http::AuthenticatedRequestSender& sender,
                                                             std::uint64_t userId)
    : PendingGameSessionTask(userId), m_sender(sender)
{
}

UploadPendingGameSessionsTask::~UploadPendingGameSessionsTask() = default;

void UploadPendingGameSessionsTask::doWorkImpl()
{
    try {
        TolvanDb db("UploadPendingGameSessionsTask::doWorkImpl");
        m_storer.sendPendingGameSessionsToBackend(db, m_sender);
        db.release();
    } catch (const std::exception& error) {
        Logger::Error("Error while uploading pending game sessions: {}",
                      tolvan::error_handling::shortErrorMessage(error));
    }
    for (const auto& session : m_storer.uploadedGameSessions()) {
        if (m_abortSignal) {
            break;
        }
        try {
            // As above: the refresh first, then those who hear of the session.
            tolvan::communication::message_queues::pushGamePlayGameDataChangedForGrk(session.releaseKey);
            gameSessionEvent.notify(this, session);
        } catch (const std::exception& error) {
            Logger::Error("Error while notifying about stored game session for product '{}': {}",
                          session.releaseKey.str(), tolvan::error_handling::shortErrorMessage(error));
        }
    }
}

}  // namespace TolvanClient
