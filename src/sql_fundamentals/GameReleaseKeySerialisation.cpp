#include "sql_fundamentals/GameReleaseKeySerialisation.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <cstdint>

namespace tolvan::sql_fundamentals {

using namespace Poco::Data::Keywords;

bool hasUnknownPlatform(const fundamentals::GameReleaseKey& key)
{
    return key.platform() == fundamentals::known_platform::Unknown;
}

bool isStorableReleaseKey(const fundamentals::GameReleaseKey& key)
{
    return !hasUnknownPlatform(key) && !key.platformProductId().empty();
}

GameReleaseKeySerialisation::~GameReleaseKeySerialisation() = default;

DatabaseOperationOutcome GameReleaseKeySerialisation::store(DatabaseSession& session) const
{
    const std::string text = m_key.str();
    if (hasUnknownPlatform(m_key)) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game release key, '" + text + "' due to invalid platform."};
    }
    if (m_key.platformProductId().empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Failed to store game release key, '" + text + "' due to invalid platform product identifier."};
    }
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    std::uint32_t changes = 0;
    WriteStatement statement(session);
    statement << "INSERT INTO ReleaseKeys ([key]) VALUES (:grk); SELECT CHANGES();", bind(text), into(changes), now;
    if (changes != 1) {
        return {DatabaseOperationResult::NoRecordsModified, "Failed to insert new game release key, '" + text + "'."};
    }
    return {DatabaseOperationResult::Inserted, {}};
}

void GameReleaseKeySerialisation::remove(DatabaseSession& session) const
{
    const std::string text = m_key.str();
    std::uint32_t changes = 0;
    WriteStatement statement(session);
    statement << "DELETE FROM ReleaseKeys WHERE [key] = :grk; SELECT CHANGES();", bind(text), into(changes), now;
    if (changes != 1) {
        throw GeneralDatabaseError("Failed to delete game release key, '" + text + "'.");
    }
}

bool GameReleaseKeySerialisation::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    ReadStatement statement(session);
    statement >> "SELECT COUNT([key]) FROM ReleaseKeys WHERE [key] = :grk", bind(m_key.str()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::sql_fundamentals
