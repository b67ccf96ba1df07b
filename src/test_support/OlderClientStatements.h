#pragma once

#include <string>

// What a client before the play's identity, of the same main database version, runs on its table of
// pending play sessions: it names its columns in every statement, so that a column it does not know
// is no matter to it.
namespace tolvan::test_support {

// Its table, without the identity's column.
inline const std::string olderClientsPendingGameSessionsTable =
    "CREATE TABLE PendingGameSessions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, userId INT64 NOT NULL, "
    "gameReleaseKey TEXT NOT NULL, timeInGame INTEGER NOT NULL, sessionEnd TEXT NOT NULL, CONSTRAINT "
    "FK_PendingGameSessions_userId_Users_id FOREIGN KEY (userId) REFERENCES Users (id) ON DELETE CASCADE ON UPDATE "
    "CASCADE, CONSTRAINT FK_PendingGameSessions_gameReleaseKey_ReleaseKeys_key FOREIGN KEY (gameReleaseKey) "
    "REFERENCES ReleaseKeys ([key]) ON DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT "
    "UK_PendingGameSessions_userId_gameReleaseKey_sessionEnd UNIQUE (userId, gameReleaseKey, sessionEnd))";

// Its read of a user's pending rows.
inline std::string olderClientsPendingGameSessionsRead(int userId)
{
    return "SELECT id, gameReleaseKey, timeInGame, sessionEnd FROM PendingGameSessions WHERE userId = " +
           std::to_string(userId) + " ORDER BY id";
}

// Its insert of a pending row.
inline std::string olderClientsPendingGameSessionInsert(int userId, const std::string& releaseKey, int minutes,
                                                        const std::string& end)
{
    return "INSERT INTO PendingGameSessions (userId, gameReleaseKey, timeInGame, sessionEnd) VALUES (" +
           std::to_string(userId) + ", '" + releaseKey + "', " + std::to_string(minutes) + ", '" + end + "')";
}

}  // namespace tolvan::test_support
