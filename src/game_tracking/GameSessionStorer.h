#pragma once

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "game_tracking/GameSession.h"

#include <chrono>
#include <cstdint>
#include <mutex>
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
class GameSessionStorer {
public:
    explicit GameSessionStorer(std::uint64_t userId);

    // Inserts the pending row in the session's open transaction; the caller commits it.
    void storeGameSessionLocally(sql_fundamentals::DatabaseSession& session, const fundamentals::GameReleaseKey& key,
                                 const std::chrono::minutes& duration, const SessionEnd& sessionEnd);
    // Stores the session and commits it (release()), then uploads every pending session of the user.
    void storeGameSessionLocallyAndRemotely(sql_fundamentals::OptimizedSessionInterface& database,
                                            http::AuthenticatedRequestSender& sender,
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
    const std::uint64_t m_userId;
    fundamentals::AbortSignal m_abortSignal;
    mutable std::mutex m_mutex;
    std::vector<GameSession> m_uploaded;
};

}  // namespace tolvan::game_tracking
