/*
 * Reads and changes the generic game-piece cache with SQL on a session the caller owns. Pieces
 * refer to their type by id, so the functions look the id up by type name inside the statement.
 * None of them commits; that is left to the caller. Each catches and logs its own exceptions, so a
 * caller cannot tell from the return whether the work succeeded.
 */
#include "data_migration/internals/GenericPieceCache.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>

namespace tolvan::data_migration::internals {

namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

}  // namespace

void removeGamePiecesFromGenericCache(sql_fundamentals::DatabaseSession& session, const std::string& type)
{
    try {
        Logger::Info("Removing '{}' game pieces from the generic cache.", type);
        sql_fundamentals::WriteStatement statement(session);
        // There is no filter on user or language, so pieces cached for a user or a language go as
        // well, unlike in the reading function below. For an unknown type the inner SELECT gives
        // NULL, which equals nothing, and no row is deleted.
        statement << "DELETE FROM GamePieces WHERE gamePieceTypeId = (SELECT id FROM GamePieceTypes WHERE type = "
                     ":type);",
            bind(type), sql_fundamentals::now;
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove '{}' game pieces from the generic cache: {}", type,
                      error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Failed to remove '{}' game pieces from the generic cache due to unknown error.", type);
    }
}

std::unordered_map<fundamentals::GameReleaseKey, std::string>
allGenericallyCachedPiecesOfType(sql_fundamentals::DatabaseSession& session, const std::string& type)
{
    // Declared outside the try so that the rows read before a failure can still be returned. An
    // empty map can therefore mean no pieces or a failed query.
    std::unordered_map<fundamentals::GameReleaseKey, std::string> pieces;
    try {
        Logger::Info("Reading all '{}' game pieces from the generic cache.", type);
        sql_fundamentals::ReadStatement statement(session);
        // Rows bound to a user or a language are left out; only the generic ones count here.
        statement >> "SELECT releaseKey, value FROM GamePieces WHERE gamePieceTypeId = (SELECT id FROM GamePieceTypes "
                     "WHERE type = :type) AND userId IS NULL AND languageId IS NULL;",
            bind(type), sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        for (auto& row : records) {
            // Two generic rows can share a release key, since NULLs do not collide in a unique
            // index. emplace keeps the first one the query delivers, and the query sets no order.
            pieces.emplace(fundamentals::GameReleaseKey(sql_fundamentals::readColumn<std::string>(row, "releaseKey")),
                           sql_fundamentals::readColumn<std::string>(row, "value"));
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to retrieve '{}' game pieces from the generic cache: {}", type,
                      error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Failed to retrieve '{}' game pieces from the generic cache due to unknown error.", type);
    }
    return pieces;
}

void removeGamePieceType(sql_fundamentals::DatabaseSession& session, const std::string& type)
{
    try {
        Logger::Info("Removing '{}' game piece type.", type);
        sql_fundamentals::WriteStatement statement(session);
        // Only the type's row is named; its pieces go through the foreign key's cascade, which
        // SQLite carries out only while foreign key enforcement is on for the connection. A type
        // that does not exist deletes nothing and is no error.
        statement << "DELETE FROM GamePieceTypes WHERE type = :type;", bind(type), sql_fundamentals::now;
    } catch (const std::exception& error) {
        Logger::Error("Failed to remove '{}' game piece type: {}", type, error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Failed to remove '{}' game piece type due to unknown error.", type);
    }
}

void addGamePieceToGenericCache(sql_fundamentals::DatabaseSession& session, const std::string& type,
                                const fundamentals::GameReleaseKey& releaseKey, const std::string& value)
{
    // Made before the try because the handlers need the key for their messages.
    const std::string key = releaseKey.str();
    try {
        // The uniqueness of the table does not hold for rows without a user and language (NULLs
        // differ), so a generic row that is already there is kept here instead.
        std::size_t changes = 0;
        sql_fundamentals::WriteStatement statement(session);
        // Three statements in one text. The first makes sure the type exists, so that the second
        // finds its id; the second inserts the piece unless a generic one is there. CHANGES()
        // counts the rows of the latest INSERT only, so it must directly follow the piece's insert
        // and is not affected by a new type row. The five values are bound in the order of the
        // placeholders, which is why type and key appear twice.
        statement << "INSERT OR IGNORE INTO GamePieceTypes (type) VALUES (:insertType); INSERT INTO GamePieces "
                     "(releaseKey, gamePieceTypeId, value, userId, languageId) SELECT :key, t.id, :value, NULL, NULL "
                     "FROM GamePieceTypes AS t WHERE t.type = :selectType AND NOT EXISTS (SELECT 1 FROM GamePieces "
                     "AS gp WHERE gp.releaseKey = :existingKey AND gp.gamePieceTypeId = t.id AND gp.userId IS NULL "
                     "AND gp.languageId IS NULL); SELECT CHANGES();",
            bind(type), bind(key), bind(value), bind(type), bind(key), into(changes), sql_fundamentals::now;
        // A first call for a release inserts one row and reads 1. A second call with another value
        // inserts none, reads 0 and leaves the first value in place.
        if (changes == 0) {
            Logger::Warning("Did not add '{}' game piece to generic cache for release '{}'.", type, key);
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed to add '{}' game piece for release '{}' to the generic cache: {}", type, key,
                      error_handling::shortErrorMessage(error));
    } catch (...) {
        Logger::Error("Failed to add '{}' game piece for release '{}' to the generic cache due to unknown error.", type,
                      key);
    }
}

}  // namespace tolvan::data_migration::internals
