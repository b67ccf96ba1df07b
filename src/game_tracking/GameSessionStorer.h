#pragma once

#include "fundamentals/AbortReason.h"
#include "fundamentals/AbortSignal.h"
#include "game_tracking/GameSession.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
// write lock past the bound, a full disk): after the first failed write the session is kept on disk
// in the file of kept sessions (internals/KeptGameSessions.h), then the row is written again after a
// pause until written or the storer is aborted (a stop, a sign-out); each failed try is logged with
// the reason, which names the other program's lock. The storer alone moves a session between the
// file and the table, by steps that may each run again without effect, so that a stop between any
// two leaves it stored once:
// - a finished session whose running record the file could not replace is not stored: the record
//   counts the play so far, and the replacement is tried again by every later write of the file;
// - a row is stored unless the row of the same play is there already, which counts as stored: the
//   row of its identity (GameSession::playId; every play has one from its start, carried by each of
//   its lines, its row and the record of its upload), never one of the same end and minutes; a
//   record or row without one (of a client before the identity, or of a main database that could
//   not take it) is matched by its fields, as that client did (isRowOfPlay);
// - the table holds one row per user, game and end (a client before the identity relies on it), so
//   that the second of two plays that ended in the same second waits in the file beside the first
//   one's row, carrying its identity, until an upload has removed that row; the upload then moves
//   and uploads it in a pass of its own, in the same run;
// - the rows carry the identity in the column PendingGameSessions.playId, which the start-up check
//   adds to a file of a client before it; while it is missing (its addition failed) rows are written
//   without one and matched by their fields;
// - the stop leaves one record of a play that ends with it: the file's (its ended line), whose row
//   the next start's move writes; no row beside it (its forget would rewrite the whole file, past
//   the stop's bound, and a client before the identity would count the row and the running line);
// - a line leaves the file only after its row is written; a forget that failed is tried again on the
//   next move;
// - a row whose session still stands in the file is not uploaded, so that an uploaded session is
//   never stored again from the file; while the file cannot be read, no row is uploaded;
// - a kept line whose release key is neither one of the user's library nor a release the client
//   knows (ReleaseKeys) is set aside, not uploaded, once this start knows the user's library
//   (libraryOfUserKnown); until then it waits in the file.
// An accepted session is recorded in the file as uploaded before its row's removal is tried, which is
// tried again until written; the next upload, of this run or a later start, reads those records
// first, removes their rows and never sends them again. Only a kill between the backend's answer and
// the record sends a session twice.
class GameSessionStorer {
public:
    static constexpr std::chrono::milliseconds defaultRetryPause{2000};

    explicit GameSessionStorer(std::uint64_t userId, std::chrono::milliseconds retryPause = defaultRetryPause);

    // What a store of a row found: written; the row of the same play there already; the row of
    // another play at the session's end (the same user and game), which keeps it out.
    enum class RowStore { Written, AlreadyThere, AnotherPlayThere };
    // Inserts the pending row under the session's write lock, which commits it (within a
    // transaction the session had written already, the caller commits it), unless the row of the
    // same play or another play's row at its end is there already (the table in the source).
    RowStore storeGameSessionLocally(sql_fundamentals::DatabaseSession& session, const GameSession& played);
    // What became of a finished session: its row is in the database; it waits in the file beside
    // another play's row at its end, until an upload has removed that row; it waits in the file or as
    // its running record for a later move (the storer was aborted first: the stop, whose store writes
    // the file's record alone; a file that could not be written) or, the file failing too, is lost
    // (logged as an Error).
    enum class FinishedStore { Stored, BesideAnotherPlaysRow, NotStored };
    // Stores the finished session as above, trying again while the database cannot be written just
    // now, the session kept in the file meanwhile. Other failures keep it in the file and throw. The
    // session's identity is its running play's
    // (internals::playIdOf), or a new one for a session of no start.
    // `sessionStart` names the running session whose record the finished one replaces (none: a
    // session of no record, or only one of the earlier form).
    FinishedStore storeGameSession(sql_fundamentals::OptimizedSessionInterface& database,
                                   const fundamentals::GameReleaseKey& key, const std::chrono::minutes& duration,
                                   const SessionEnd& sessionEnd, const std::optional<SessionStart>& sessionStart);
    // Forgets the record of a running session whose finished session is not stored (play time not
    // tracked, no whole minute), and takes its end, so that neither the next start nor a later
    // refresh counts it.
    static void dropRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                       const std::optional<SessionStart>& sessionStart);
    // Whether a session of these minutes is stored: the one rule of a finished session and of the
    // record of a running one's play so far.
    enum class SessionStoring { Stored, PlayTimeNotTracked, NoWholeMinute };
    static SessionStoring sessionStoringOf(std::chrono::minutes duration);
    // Moves the user's sessions kept in the file into the database, each until written or aborted,
    // and forgets those whose rows are there; those beside another play's row stay. False when the
    // file could not be read or the storer was aborted: any pending row may then be one whose session
    // stands in the file.
    bool moveKeptGameSessions(sql_fundamentals::OptimizedSessionInterface& database);
    // Moves the kept sessions first; then reads the user's pending rows, oldest first, and commits
    // (release()); then, until aborted, uploads each one whose session has left the file and deletes
    // its row in a transaction of its own (reacquire(), delete, release()). When the move left
    // sessions beside another play's row and this pass removed a row, it moves and uploads again.
    // The first failure throws and leaves that row and every later one pending.
    void sendPendingGameSessionsToBackend(sql_fundamentals::OptimizedSessionInterface& database,
                                          http::AuthenticatedRequestSender& sender);

    // The library of the user as this start's fetch found it: from then on a kept session of a release
    // neither in it nor known to the client is set aside; until then it waits in the file. Any thread.
    static void libraryOfUserKnown(std::uint64_t userId, const std::vector<fundamentals::GameReleaseKey>& releases);
    // Whether the last move of the user's kept sessions left some waiting for the library.
    static bool hasSessionsWaitingForLibrary(std::uint64_t userId);
    static void forgetKnownLibrariesForTesting();
    // The identity of the user's play of this process that began at `start` (made as it started).
    static std::string playIdOf(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start);

    // Runs `step` in sendPendingGameSessionsToBackend right after the move of the kept sessions, before
    // anything of the upload is read (tests of a store that comes between, as the stop's does).
    void runAfterTheMoveForTesting(std::function<void()> step);

    // The sessions the backend accepted through this storer, in upload order (a copy).
    std::vector<GameSession> uploadedGameSessions() const;
    void abort(const fundamentals::AbortReason& reason);

private:
    // Runs `write` until it succeeds, pausing after each failure that leaves the database as it is
    // (isDatabaseUnavailable); false when aborted first. `what` names the work in the log.
    // `afterFailure` runs after each such failure, before the pause.
    bool untilWritten(const std::string& what, const std::function<void()>& write,
                      const std::function<void()>& afterFailure = {});
    // Stores the row as storeGameSessionLocally does until written (nullopt when aborted first).
    std::optional<RowStore> storeRowUntilWritten(sql_fundamentals::OptimizedSessionInterface& database,
                                                 const GameSession& session,
                                                 const std::function<void()>& afterFailure = {});

    // Removes the accepted session's row, caching the total sent for a game of the generic platform
    // with it, in one transaction under the write lock; throws as a write does.
    void removeUploadedRow(sql_fundamentals::OptimizedSessionInterface& database, std::int64_t rowId,
                           const fundamentals::GameReleaseKey& key, std::int64_t total);

    // The user's sessions in the file, which hold their rows back; none when the file could not be
    // read.
    std::optional<std::vector<GameSession>> sessionsLeftInTheFile() const;
    // One move and upload as sendPendingGameSessionsToBackend describes; true when its move left
    // sessions beside another play's row and it removed a row, so that another pass may move them.
    bool moveAndUploadOnce(sql_fundamentals::OptimizedSessionInterface& database,
                           http::AuthenticatedRequestSender& sender);

    const std::uint64_t m_userId;
    const std::chrono::milliseconds m_retryPause;
    fundamentals::AbortSignal m_abortSignal;
    mutable std::mutex m_mutex;
    std::condition_variable m_aborted;
    std::vector<GameSession> m_uploaded;
    std::function<void()> m_afterTheMoveForTesting;
    // The sessions the last move left in the file beside another play's row (the storer's thread).
    std::size_t m_besideAnotherPlaysRow = 0;
};

}  // namespace tolvan::game_tracking
