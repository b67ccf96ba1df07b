#include "product_storage/ExternalGameCompatibility.h"

#include "fundamentals/ToString.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace tolvan::external_platforms {

using namespace Poco::Data::Keywords;
using fundamentals::OsCompatibility;
using sql_fundamentals::DatabaseOperationOutcome;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;

namespace {

// The rows of one plug-in and release: the tables, and the condition that binds the platform, the
// plug-in's own id and the key.
const std::string compatibilityRowsTables =
    "FROM ExternalGameCompatibilities AS egc INNER JOIN Plugins AS p ON p.id = egc.pluginId INNER JOIN Platforms AS "
    "pl ON pl.id = p.pluginPlatformId";
const std::string compatibilityRowsCondition =
    " WHERE pl.name = :platform AND p.pluginUid = :uid AND egc.gameReleaseKey = :grk";

}  // namespace

ExternalGameCompatibility::ExternalGameCompatibility(external_platforms_fundamentals::PluginId pluginId,
                                                     fundamentals::GameReleaseKey key, OsCompatibility compatibility)
    : m_pluginId(std::move(pluginId)), m_key(std::move(key)), m_compatibility(compatibility)
{
}

DatabaseOperationOutcome ExternalGameCompatibility::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT oc.compatibility AS compatibility " + compatibilityRowsTables +
                     " INNER JOIN OsCompatibilities AS oc ON oc.id = egc.osCompatibilityId" +
                     compatibilityRowsCondition,
        bind(m_pluginId.platform().str()), bind(m_pluginId.id()), bind(m_key.str()), now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("No OS compatibility of '{}' is stored for '{}'.", m_pluginId, m_key)};
    }
    OsCompatibility families = OsCompatibility::Unknown;
    for (auto& row : records) {
        const std::string name = sql_fundamentals::readColumn<std::string>(row, "compatibility");
        try {
            families = families | fundamentals::toOsCompatibility(name);
        } catch (const std::exception& error) {
            return {DatabaseOperationResult::InvalidData,
                    fmt::format("Stored OS compatibility of '{}' is not readable: {}", m_key, error.what())};
        }
    }
    m_compatibility = families;
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome ExternalGameCompatibility::store(DatabaseSession& session) const
{
    const std::string platform = m_pluginId.platform().str();
    const std::string uid = m_pluginId.id();
    const std::string key = m_key.str();
    sql_fundamentals::internals::Savepoint savepoint(session, "store_external_game_compatibility");
    const DatabaseOperationOutcome release = sql_fundamentals::GameReleaseKeySerialisation(m_key).store(session);
    if (sql_fundamentals::isFailure(release.first)) {
        return release;
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Platforms (name) VALUES (:platform)", bind(platform), now;
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Plugins (pluginPlatformId, pluginUid) SELECT id, :uid FROM Platforms "
                     "WHERE name = :platform",
            bind(uid), bind(platform), now;
    }
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM ExternalGameCompatibilities WHERE rowid IN (SELECT egc.rowid " +
                         compatibilityRowsTables + compatibilityRowsCondition + ")",
            bind(platform), bind(uid), bind(key), now;
    }
    for (const OsCompatibility family : {OsCompatibility::Windows, OsCompatibility::MacOs, OsCompatibility::Linux}) {
        if ((m_compatibility & family) == OsCompatibility::Unknown) {
            continue;
        }
        const std::string name = fundamentals::string_algorithms::toString(family);
        {
            sql_fundamentals::WriteStatement statement(session);
            statement << "INSERT OR IGNORE INTO OsCompatibilities (compatibility) VALUES (:name)", bind(name), now;
        }
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO ExternalGameCompatibilities (pluginId, gameReleaseKey, osCompatibilityId) SELECT "
                     "p.id, :grk, oc.id FROM Plugins AS p INNER JOIN Platforms AS pl ON pl.id = p.pluginPlatformId "
                     "CROSS JOIN OsCompatibilities AS oc WHERE pl.name = :platform AND p.pluginUid = :uid AND "
                     "oc.compatibility = :name",
            bind(key), bind(platform), bind(uid), bind(name), now;
    }
    savepoint.release();
    return {DatabaseOperationResult::Updated, {}};
}

bool ExternalGameCompatibility::exists(DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(*) " + compatibilityRowsTables + compatibilityRowsCondition,
        bind(m_pluginId.platform().str()), bind(m_pluginId.id()), bind(m_key.str()), into(count), now;
    return count != 0;
}

}  // namespace tolvan::external_platforms
