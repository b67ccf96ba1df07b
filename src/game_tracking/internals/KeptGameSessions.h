#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tolvan::game_tracking::internals {

// The play sessions that have not reached the main database yet (another program holds it past the
// bound, a full disk, the stop came first): kept in a file of their own, "pending-game-sessions.txt"
// in the storage folder, one line per session ("<user id>\t<minutes>\t<end in seconds>\t<release
// key>\t<play identity>\n"; a line of a client before the identity has none and is read as that client
// read it), until the game-session storer has their rows written and forgets them. Every line of a
// play carries its identity (GameSession::playId) as its last field, and every reader, fold and
// removal tells plays apart by it alone: two plays of the same end and minutes are two. Only the storer
// writes it. The file is replaced whole (ReplacementFile), and its removal flushes the folder too, so
// that a stop or a power loss halfway leaves the old or the new list; only a play's end appends a line
// (below), whose cut-off rest a later rewrite sets aside.
//
// A line that does not read whole (no line end, a control byte such as the CR of a CRLF line end, too
// few fields, a number out of range or that no play gives (an end or a start past the year 9999, more
// minutes than from 1970 to the end), no whole minute, a release key that does not parse, another
// spelling than the client writes) is never guessed at: the storer's next move (settleKeptGameSessions)
// moves it to "pending-game-sessions-set-aside.txt" beside it, with one Warning naming how many and the
// first few, before it leaves this file, so that no byte of a session is lost and no damaged line is
// uploaded; the rewrites between keep it where it stands, except a last line cut while written, which
// each sets aside first. A file that exists but cannot be read is never rewritten.
// Reading, setting aside and rewriting take time in proportion to the file's size; the rewrites of a
// few lines (a running record, a kept or an accepted session) read no other line into a session, and
// a play's end appends one line (below), so that the stop's store of a running game's play does not
// wait for the file's size.
// Callers are the short-tasks thread and the stop, one at a time; a process mutex orders them.
struct KeptGameSession {
    std::uint64_t userId = 0;
    GameSession session;
    // A running line's start: with the user and the release key the id of its play session (none
    // on a kept line, nor on a running line of the earlier form, which had no start).
    std::optional<SessionStart> runningSince;
};

// A session the backend accepted whose row may still stand in the main database (another program
// held it when the row was to go, the stop came first): "uploaded\t<total>\t" and the session's
// fields, written before the row's removal is tried and forgotten after it, so that no later upload,
// of this run or of a later start, sends it again. `total` is the total sent for a game of the
// generic platform, which the removal caches with it (0 for others).
struct UploadedGameSession {
    std::uint64_t userId = 0;
    GameSession session;
    std::int64_t total = 0;
};

bool operator==(const UploadedGameSession& left, const UploadedGameSession& right);
bool operator==(const KeptGameSession& left, const KeptGameSession& right);

// A running play session has a line of its own ("running-since\t<start in milliseconds>\t" and a
// session's fields: the minutes it has reached and when it was last seen so), refreshed each whole
// minute, so that the play a sudden end of the client cuts off (a kill, a crash, the lost display)
// is counted at the next start. The line is the session's, not the game's: a game launched again
// before the first session's store has two. Its normal end appends a line that replaces it by the
// finished session ("ended\t<start in milliseconds>\t" and the finished session's fields, one write,
// made durable before the end counts as written), and marks the session ended under the same lock, so
// that no refresh after it (a runner still counting while the client stops) writes the line again.
// Every reader takes the running lines of the ended line's session (and one of the earlier form of
// its release) as gone and the finished session as a kept one; every rewrite writes that out, so that
// the ended line lives until the next rewrite only. Clients before the ended line read it as a line
// that does not read whole and set it aside: they count the play so far of its running line, which
// is why a running line with the play's identity (which they set aside too) is followed by its copy
// without one, the line they read; this client takes that copy for the first line's (a running line
// without an identity beside one of the same start and release). An end finds its running lines by
// the play's identity, and those without one by the start. The
// next start of the
// tracker turns every running line left into a kept session in one rewrite too, so that either is
// counted once. The earlier form, "running\t" and the fields without a start, still reads (and is
// replaced by any end of its release).
// The orders of a session's events, each counting its play once:
// - a refresh, then the end: the end replaces the line by the finished session;
// - the end, then a refresh (a runner still counting while the client stops), or both at once: the
//   file's lock orders them, and a refresh after the end writes nothing;
// - a second session of the game before the first one's end: two lines, each ended by its own end;
// - play that would not be stored (play-time tracking off, GameSessionStorer::sessionStoringOf):
//   the runner writes no line and withdraws the one there; the end drops the line and is taken;
// - a sudden end at any point: the lines left become kept sessions at the next start;
// - anything else (a line that does not read whole, a start that does not read): set aside, never
//   counted.
// What an ended line makes of the file (foldEndedGameSessions, and the rewrites of a few lines alike),
// each play counted once and none the file holds once lost:
// - an ended line and its running line (the normal end): the finished session, the running line gone;
// - an ended line without a running line (the play ended before its first record; a rewrite writes
//   out the pair together, so none is left of a pair): the finished session, which only that line
//   holds;
// - two ended lines of one running session (user, release, start; of an identity, the play's
//   identity): the first; the end took the session, and no second one counts the play again;
// - an ended line of an identity and a running line of another one at the same start: another
//   play's, which stays and counts its play; an ended line without one ends each running line of its
//   start (as the client before the identity did);
// - two kept lines of the same fields and other identities: two plays, each counted;
// - a finished session that stands as a kept line too: once (a repeated line is the same session);
// - an ended line cut while written (the last line, without its end) or one that does not read whole
//   (a number no play gives, a start of 0): set aside as any such line, never counted; the running
//   line counts the play so far;
// - a file whose last line has no end when the play ends: no line is appended to it (it would glue
//   onto that line); the end rewrites the file, which sets that line aside first;
// - anything else: the running line counts the play so far, as after a sudden end.
struct KeptGameSessionsText {
    std::vector<KeptGameSession> sessions;      // in the file's order
    std::vector<KeptGameSession> running;       // in the file's order
    std::vector<UploadedGameSession> uploaded;  // in the file's order
    std::vector<std::string> unread;            // the lines that did not read whole, as they stand
    // The ended lines, in the file's order: the finished session, `runningSince` the start of the
    // running session it ends.
    std::vector<KeptGameSession> ended;
    // The running lines without an identity read as copies of one with it (appendRunningLine's), in
    // none of the lists above.
    std::size_t runningCopies = 0;
};

std::string keptGameSessionsPath();
std::string setAsideGameSessionsPath();
// Asked now and then while a large file is read: true once the client stops, which ends the read
// with nothing read, so that a stop never waits for the rest of the file.
using KeptGameSessionsStop = std::function<bool()>;

// The sessions the file's text holds and the lines that did not read, so that one damaged line never
// costs the others (the rewrite that sets them aside logs them); none when `stopped` said so first.
std::optional<KeptGameSessionsText> parseKeptGameSessions(std::string_view text, const KeptGameSessionsStop& stopped);
KeptGameSessionsText parseKeptGameSessions(std::string_view text);
// Makes what the ended lines say: the running lines of their sessions leave `running`, each
// finished session joins `sessions` unless it stands there, `ended` is left empty (the table above).
void foldEndedGameSessions(KeptGameSessionsText& all);
// The file's text of these sessions, which parseKeptGameSessions reads back as they are.
std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all);
// The file's text of the kept, the running, the uploaded sessions and the ended lines (the unread
// lines are not the file's).
std::string formatKeptGameSessions(const KeptGameSessionsText& all);

// The text of whole lines with each line that `drops` names left out and each of `added` (a whole
// line with its end) put at the end unless it stands there already; every other line as it stands,
// read into no session, so that a rewrite of a few lines takes one pass over the file's bytes. A
// last line without its end is kept as it stands (the file's rewrites set it aside first).
struct KeptGameSessionLinesEdit {
    std::string text;
    std::size_t dropped = 0;  // the lines `drops` named
    std::size_t added = 0;    // the lines of `added` put at the end
};
KeptGameSessionLinesEdit editKeptGameSessionLines(std::string_view text,
                                                  const std::function<bool(std::string_view line)>& drops,
                                                  const std::vector<std::string>& added);

// Adds the session to the file unless it stands there already; false (logged) when the file could
// not be written.
bool keepGameSession(const KeptGameSession& kept);
// The sessions of the user in the file, oldest first; none when the file cannot be read or a stop
// came while it was read (logged), which moves nothing and lets no row be taken for one of no line.
std::optional<std::vector<KeptGameSession>> readKeptGameSessionsOf(std::uint64_t userId,
                                                                   const KeptGameSessionsStop& stopped = {});
// As readKeptGameSessionsOf, an empty list when the file was not read.
std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId, const KeptGameSessionsStop& stopped = {});
// Removes every kept line of these sessions from the file (of an identity, each line of it; without
// one, each line of the same fields: a repeated line is the same session), keeping
// every other one; false (logged) when the file could not be written, which leaves it as it was.
bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored);
// Moves the lines of the user's kept sessions of these releases to the set-aside file (sessions the
// storer will not upload: the release is neither of the user's library, once that is known, nor known
// to the client); false (logged) when a file could not be written.
// A stop before the files are written leaves both as they were (false, logged).
bool setAsideKeptGameSessionsOf(std::uint64_t userId, const std::unordered_set<std::string>& releaseKeys,
                                const KeptGameSessionsStop& stopped = {});
// Writes what an earlier rewrite could not (a finished session that replaces its running record, a
// record dropped) and sets the lines that do not read aside, in one rewrite when there is any of
// either; true when nothing is left to write. The storer's every move begins with it, and every other
// rewrite does the same first. A stop before the rewrite leaves the file as it was (false).
bool settleKeptGameSessions(const KeptGameSessionsStop& stopped = {});
// As settleKeptGameSessions and then readKeptGameSessionsOf, under one hold of the file and with one
// read of it when there is nothing to rewrite: a move of a large file does not read it twice.
std::optional<std::vector<KeptGameSession>> settleAndReadKeptGameSessionsOf(std::uint64_t userId,
                                                                            const KeptGameSessionsStop& stopped = {});

// Records the backend's acceptance of the session (unless recorded already); false (logged) when the
// file could not be written.
bool recordUploadedGameSession(const UploadedGameSession& uploaded);
// The accepted sessions of the user in the file, oldest first; none when the file cannot be read
// (logged), when any row may be one of an accepted session.
std::optional<std::vector<UploadedGameSession>> uploadedGameSessionsOf(std::uint64_t userId);
// Removes these accepted sessions' lines (their rows have gone); false (logged) when the file could
// not be written.
bool forgetUploadedGameSessions(const std::vector<UploadedGameSession>& removed);

// Records the play so far of a running session (`runningSince` set), replacing its line and its copy
// (with the play's identity, playIdOf when the session has none); a session whose end was taken
// (finishRunningGameSession) writes nothing. False (logged) when the file could
// not be written.
bool recordRunningGameSession(const KeptGameSession& running);
// Removes the running line of the session without ending it (its play is not tracked just now);
// false (logged) when the file could not be written.
bool withdrawRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start);
// Ends the running session of the user's release that began at `start` (without one: a session of
// no running line), marked ended before the file is read, so that no later refresh writes its line:
// its line, and one of the earlier form of the release, replaced by the finished session, by an
// ended line appended (with a start and a finished session, to a file that ends with a whole line),
// else in one rewrite as a kept one, or, without a finished session, removed.
// - NoRecord: the file holds no running line of the session (nothing written); with an ended line,
//   one that holds no line at all (missing, empty);
// - Replaced: the file holds the finished session (without one: no running line of the session) now,
//   as a kept line or in an ended line (also when it held no running line of the session);
// - Pending: the file could not be written (logged) and still holds the running line, which counts
//   the play so far meanwhile; the replacement stays pending in the process and every later rewrite
//   (settleKeptGameSessions, any write) makes it first. The finished session must not be stored in
//   the database before: the next start would count the running line too.
enum class RunningFinish { NoRecord, Replaced, Pending };
RunningFinish finishRunningGameSession(std::uint64_t userId, const fundamentals::GameReleaseKey& key,
                                       const std::optional<SessionStart>& start,
                                       const std::optional<GameSession>& finished);
// Turns every running line into a kept session of the minutes it had reached, ended when it was
// last seen (one of no whole minute is dropped), in one rewrite; the number kept. For the start of
// the tracker, before any game of this process runs.
std::size_t keepLeftoverRunningGameSessions();

// Makes the next `count` rewrites of the file fail with `error` (a full disk by default), before
// anything is written (tests of the storer).
void failKeptGameSessionsWritesForTesting(int count, int error = ENOSPC);
// Whether a replacement of a running record is pending in the process (tests).
bool hasPendingKeptGameSessionWritesForTesting();
// Forgets what only this process knows of the file (the pending replacements, the sessions whose end
// was taken, the identities of its plays), as the process's end does: the next calls act as a later
// start's (tests).
void forgetProcessStateForTesting();

// The identity of the user's play of this process that began at `start` (made at the first ask, the
// play's start, and the same for each later record of it). Any thread.
std::string playIdOf(std::uint64_t userId, const fundamentals::GameReleaseKey& key, SessionStart start);

}  // namespace tolvan::game_tracking::internals
