#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TolvanClient::internals {

// The play sessions that could not reach the main database before the work that stored them was
// stopped (the client stopping beside another program that holds the database): kept in a file of
// their own, "pending-game-sessions.txt" in the storage folder, one line per session
// ("<user id>\t<minutes>\t<end in seconds>\t<release key>"), until a later store or upload of the
// user moves them into the database. The file is replaced whole (ReplacementFile), so a stop
// halfway leaves the old or the new list; a line that does not read is skipped with a Warning.
// Callers are the short-tasks thread and the stop, one at a time; a process mutex orders them.
struct KeptGameSession {
    std::uint64_t userId = 0;
    tolvan::game_tracking::GameSession session;
};

std::string keptGameSessionsPath();
// The sessions the file's text holds, in its order; a line that does not read (too few fields, a
// number out of range, no whole minute, a release key that does not parse) is skipped with a
// Warning, so that one damaged line never costs the others.
std::vector<KeptGameSession> parseKeptGameSessions(std::string_view text);
// The file's text of these sessions, which parseKeptGameSessions reads back as they are.
std::string formatKeptGameSessions(const std::vector<KeptGameSession>& all);

// Adds the session to the file; false (logged) when the file could not be written.
bool keepGameSession(const KeptGameSession& kept);
// The sessions of the user in the file, oldest first.
std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId);
// Removes these sessions of the file (each once), keeping every other one; false (logged) when the
// file could not be written.
bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored);

}  // namespace TolvanClient::internals
