#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::game_tracking::internals {

// The play sessions that have not reached the main database yet (another program holds it past the
// bound, a full disk, the stop came first): kept in a file of their own, "pending-game-sessions.txt"
// in the storage folder, one line per session ("<user id>\t<minutes>\t<end in seconds>\t<release
// key>\n"), until the game-session storer has their rows written and forgets them. Only the storer
// writes it. The file is replaced whole (ReplacementFile), so a stop halfway leaves the old or the
// new list.
//
// A line that does not read whole (no line end, a control byte, too few fields, a number out of
// range, no whole minute, a release key that does not parse, another spelling than the client
// writes) is never guessed at: the next rewrite moves it to "pending-game-sessions-set-aside.txt"
// beside it, with a Warning, before it leaves this file, so that no byte of a session is lost and
// no damaged line is uploaded.
// Callers are the short-tasks thread and the stop, one at a time; a process mutex orders them.
struct KeptGameSession {
    std::uint64_t userId = 0;
    GameSession session;
};

bool operator==(const KeptGameSession& left, const KeptGameSession& right);

struct KeptGameSessionsText {
    std::vector<KeptGameSession> sessions;  // in the file's order
    std::vector<std::string> unread;        // the lines that did not read whole, as they stand
};

std::string keptGameSessionsPath();
std::string setAsideGameSessionsPath();
// The sessions the file's text holds and the lines that did not read (each with a Warning), so that
// one damaged line never costs the others.
KeptGameSessionsText parseKeptGameSessions(std::string_view text);
// The file's text of these sessions, which parseKeptGameSessions reads back as they are.
std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all);

// Adds the session to the file unless it stands there already; false (logged) when the file could
// not be written.
bool keepGameSession(const KeptGameSession& kept);
// The sessions of the user in the file, oldest first.
std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId);
// Removes every line of these sessions from the file (a repeated line is the same session), keeping
// every other one; false (logged) when the file could not be written, which leaves it as it was.
bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored);
// Moves these sessions' lines to the set-aside file (a session the storer will not upload: its
// release key is not one of the user's library); false (logged) when a file could not be written.
bool setAsideKeptGameSessions(const std::vector<KeptGameSession>& doubtful);

// Makes the next `count` rewrites of the file fail as a full disk would (tests of the storer).
void failKeptGameSessionsWritesForTesting(int count);

}  // namespace tolvan::game_tracking::internals
