#pragma once

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "game_tracking/GameSession.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
class OptimizedSessionInterface;
}  // namespace tolvan::sql_fundamentals

namespace tolvan::game_tracking {

// Keeps finished play sessions of one user as rows of PendingGameSessions until the backend's
// play-time service has accepted them. A storer lives for one task and is used by its thread;
// abort() may come from any thread. Errors are TracedErrors.
//
// A session reaches the server at most once and is never lost to a crash: the new row is committed
// before any upload starts, no transaction is open while a request waits for its answer, and each
// accepted session's row is deleted in a short transaction of its own right after its upload,
// together, for a game of the generic platform, with the caching of the total it sent, which the
// next upload of that game adds to.
//
// Nor is a session lost to a database that cannot be written just now (another program holding its
// write lock past the bound, a full disk): the write is tried again after a pause, the session
// kept in memory meanwhile, until it is written or the storer is aborted (a stop, a sign-out), and
// each failed try is logged with the reason, which names the other program's lock. The same holds
// for the removal of an accepted session's row: a row left behind would be uploaded twice.
class GameSessionStorer {
public:
    static constexpr std::chrono::milliseconds defaultRetryPause{2000};

    explicit GameSessionStorer(std::uint64_t userId, std::chrono::milliseconds retryPause = defaultRetryPause);

    // Inserts the pending row under the session's write lock, which commits it (within a
    // transaction the session had written already, the caller commits it).
    void storeGameSessionLocally(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                 const std::chrono::minutes& duration, const SessionEnd& sessionEnd);
    // Stores the session as storeGameSessionLocally does, trying again while the database cannot be
    // written just now. False when the storer was aborted before the row was written; other
    // failures throw.
    bool storeGameSessionLocallyUntilWritten(sql_fundamentals::OptimizedSessionInterface& database,
                                             const fundamentals::GameReleaseKey& key,
                                             const std::chrono::minutes& duration, const SessionEnd& sessionEnd);
    // Reads the user's pending rows, oldest first, and commits (release()); then, until aborted, uploads
    // each one and deletes its row in a transaction of its own (reacquire(), delete, release()). The
    // first failure throws and leaves that row and every later one pending.
    void sendPendingGameSessionsToBackend(sql_fundamentals::OptimizedSessionInterface& database,
                                          http::AuthenticatedRequestSender& sender);

    // The sessions the backend accepted through this storer, in upload order (a copy).
    std::vector<GameSession> uploadedGameSessions() const;
    void abort(const fundamentals::AbortReason& reason);

private:
    // Runs `write` until it succeeds, pausing after each failure that leaves the database as it is
    // (isDatabaseUnavailable); false when aborted first. `what` names the work in the log.
    bool untilWritten(const std::string& what, const std::function<void()>& write);

    const std::uint64_t m_userId;
    const std::chrono::milliseconds m_retryPause;
    fundamentals::AbortSignal m_abortSignal;
    mutable std::mutex m_mutex;
    std::condition_variable m_aborted;
    std::vector<GameSession> m_uploaded;
};

}  // namespace tolvan::game_tracking
