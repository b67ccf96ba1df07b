#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <string>
#include <unordered_map>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The generic game-piece cache of the main database: pieces cached without a user and without a
// language, rows of GamePieces whose type is a row of GamePieceTypes and whose value is the piece's
// JSON text. None of these throws: failures are logged and the caller goes on.
namespace tolvan::data_migration::internals {

// Deletes every row of the piece type.
void removeGamePiecesFromGenericCache(sql_fundamentals::DatabaseSession& session, const std::string& type);
// The value text of each release's generic row of the type; the first row of a key stays. After a
// failure, what was read until then.
std::unordered_map<fundamentals::GameReleaseKey, std::string>
allGenericallyCachedPiecesOfType(sql_fundamentals::DatabaseSession& session, const std::string& type);
// Deletes the type's row, and with it (by the foreign key's cascade) every piece of the type.
void removeGamePieceType(sql_fundamentals::DatabaseSession& session, const std::string& type);
// Inserts one generic row, and the type's row when it is missing; a row that is already there is
// left alone with a Warning.
void addGamePieceToGenericCache(sql_fundamentals::DatabaseSession& session, const std::string& type,
                                const fundamentals::GameReleaseKey& releaseKey, const std::string& value);

}  // namespace tolvan::data_migration::internals
