#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"
#include "game_tracking/GameSessionStorer.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class OptimizedSessionInterface;
}

namespace TolvanClient {

// The base of the tasks that record play time on the short-tasks sub-system. Refused while nobody
// is signed in; a sign-out aborts the storer, which stops between two uploads. Every session the
// backend accepted is raised through the event, on the task's thread (subscribe before the push).
class PendingGameSessionTask : public tolvan::scheduling::ClientTask {
public:
    Poco::BasicEvent<const tolvan::game_tracking::GameSession, Poco::FastMutex> gameSessionEvent;

    explicit PendingGameSessionTask(std::uint64_t userId);

    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;
    const tolvan::fundamentals::AbortSignal& abortSignal() const { return m_abortSignal; }

protected:
    ~PendingGameSessionTask() override;
    // A store task is unique per play (its release key and identity; a session of no start, its end),
    // so that a session ending while another session task waits is still stored, also one that ends
    // in the same second; the shared thread keeps uploads one at a time.
    static tolvan::scheduling::ScheduledTaskId
    sessionTaskId(const tolvan::fundamentals::GameReleaseKey& key, const tolvan::game_tracking::SessionEnd& sessionEnd,
                  std::uint64_t userId, const std::optional<tolvan::game_tracking::SessionStart>& sessionStart);

    tolvan::game_tracking::GameSessionStorer m_storer;
    const std::uint64_t m_userId;
    tolvan::fundamentals::AbortSignal m_abortSignal;
};

// Keeps a finished session in the main database only. `sessionStart` names the running session
// whose record of its play so far the finished one replaces (none: a session of no such record).
class StoreGameSessionLocallyTask : public PendingGameSessionTask {
public:
    StoreGameSessionLocallyTask(tolvan::fundamentals::GameReleaseKey key, std::chrono::minutes duration,
                                tolvan::game_tracking::SessionEnd sessionEnd, std::uint64_t userId,
                                std::optional<tolvan::game_tracking::SessionStart> sessionStart = std::nullopt);
    tolvan::scheduling::ScheduledTaskId scheduledTaskId() const override;

protected:
    ~StoreGameSessionLocallyTask() override;
    void doWorkImpl() override;

private:
    const tolvan::fundamentals::GameReleaseKey m_releaseKey;
    const std::chrono::minutes m_duration;
    const tolvan::game_tracking::SessionEnd m_sessionEnd;
    const std::optional<tolvan::game_tracking::SessionStart> m_sessionStart;
};

// Keeps a finished session, then uploads it with every other session still pending for the user.
class StoreGameSessionLocallyAndRemotelyTask : public PendingGameSessionTask {
public:
    StoreGameSessionLocallyAndRemotelyTask(
        tolvan::http::AuthenticatedRequestSender& sender, tolvan::fundamentals::GameReleaseKey key,
        std::chrono::minutes duration, tolvan::game_tracking::SessionEnd sessionEnd, std::uint64_t userId,
        std::optional<tolvan::game_tracking::SessionStart> sessionStart = std::nullopt);
    tolvan::scheduling::ScheduledTaskId scheduledTaskId() const override;

protected:
    ~StoreGameSessionLocallyAndRemotelyTask() override;
    void doWorkImpl() override;

private:
    void storeGameSession();

    tolvan::http::AuthenticatedRequestSender& m_sender;
    const tolvan::fundamentals::GameReleaseKey m_releaseKey;
    const std::chrono::minutes m_duration;
    const tolvan::game_tracking::SessionEnd m_sessionEnd;
    const std::optional<tolvan::game_tracking::SessionStart> m_sessionStart;
};

// Uploads the sessions still pending for the user.
class UploadPendingGameSessionsTask : public PendingGameSessionTask {
public:
    UploadPendingGameSessionsTask(tolvan::http::AuthenticatedRequestSender& sender, std::uint64_t userId);

protected:
    ~UploadPendingGameSessionsTask() override;
    void doWorkImpl() override;

private:
    tolvan::http::AuthenticatedRequestSender& m_sender;
};

}  // namespace TolvanClient
