#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "game_tracking/GameSession.h"

#include <chrono>
#include <cstdint>
#include <string>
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

// Adds the session to the file; false (logged) when the file could not be written.
bool keepGameSession(const KeptGameSession& kept);
// The sessions of the user in the file, oldest first.
std::vector<KeptGameSession> keptGameSessionsOf(std::uint64_t userId);
// Removes these sessions of the file (each once), keeping every other one; false (logged) when the
// file could not be written.
bool forgetKeptGameSessions(const std::vector<KeptGameSession>& stored);

}  // namespace TolvanClient::internals
