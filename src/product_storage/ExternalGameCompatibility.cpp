/*
 * Keeps the operating systems a plug-in reported for one game as one table row per family, and
 * joins those rows back into one value when reading. The constructor checks the plug-in and both
 * platforms, so the later steps bind them without testing again. A store first runs one checking
 * query and then takes one of two ways: a lone insert, or a savepoint around removal, key and
 * insert. Both ways end in the insert that, when it fails, adds the reference rows it depends on
 * and tries once more.
 */
#include "product_storage/ExternalGameCompatibility.h"

#include "error_handling/TracedError.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/ToString.h"
#include "message_queues/GameDataChangedPush.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ChangedRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/GameReleaseKeySerialisation.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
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
// The values are bound by position, so the order platform, uid, release key is part of the
// contract: retrieve, store and exists each pass them in that sequence.
const std::string compatibilityRowsCondition =
    " WHERE pl.name = :pluginPlatform AND p.pluginUid = :pluginID AND egc.gameReleaseKey = :gameReleaseKey";

}  // namespace

ExternalGameCompatibility::ExternalGameCompatibility(external_platforms_fundamentals::PluginId pluginId,
                                                     fundamentals::GameReleaseKey key, OsCompatibility compatibility)
    : m_pluginId(std::move(pluginId)), m_key(std::move(key)), m_compatibility(compatibility)
{
    // The checks read the members because the parameters have already been moved from.
    if (m_pluginId.id().empty()) {
        throw error_handling::TracedError("Empty plugin ID.");
    }
    if (!fundamentals::isValidExternalPlatform(m_pluginId.platform()) ||
        !fundamentals::isValidExternalPlatform(m_key.platform())) {
        throw error_handling::TracedError(
            fmt::format("Invalid platform to store or retrieve external game compatibility for plugin platform: {}, "
                        "game platform: {}.",
                        m_pluginId.platform(), m_key.platform()));
    }
}

DatabaseOperationOutcome ExternalGameCompatibility::retrieve(DatabaseSession& session)
{
    sql_fundamentals::ReadStatement statement(session);
    statement >> ("SELECT oc.compatibility AS osCompatibility " + compatibilityRowsTables +
                  " INNER JOIN OsCompatibilities AS oc ON oc.id = egc.osCompatibilityId" + compatibilityRowsCondition),
        bind(m_pluginId.platform().str()), bind(m_pluginId.id()), bind(m_key.str()), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    // Leaves before the member is touched, so a game without rows keeps the value it was built
    // with.
    if (records.rowCount() == 0) {
        return {
            DatabaseOperationResult::MissingEntity,
            fmt::format("Could not find ExternalGameCompatibility for plugin '{}' and game '{}'.", m_pluginId, m_key)};
    }
    // Unknown carries no family bit, which makes it the neutral start for the OR below: rows
    // "Windows" and "Linux" end as Windows | Linux.
    OsCompatibility families = OsCompatibility::Unknown;
    for (auto& row : records) {
        const std::string name = sql_fundamentals::readColumn<std::string>(row, "osCompatibility");
        try {
            families = families | fundamentals::toOsCompatibility(name);
        } catch (const std::exception& error) {
            return {DatabaseOperationResult::InvalidData,
                    fmt::format("Stored OS compatibility of '{}' is not readable: {}", m_key, error.what())};
        }
    }
    // Assigned only after every row was understood, so an unreadable name returns InvalidData and
    // leaves the former value whole.
    m_compatibility = families;
    return {DatabaseOperationResult::Retrieved, {}};
}

void ExternalGameCompatibility::insertRows(DatabaseSession& session, std::optional<std::int64_t> pluginRow) const
{
    // One row per family, in one statement; a family or plug-in without its row gives NULL, which
    // the table refuses. The plug-in's row id is bound where the caller knows it, else looked up
    // for each row. The texts for each number of families are made once: they run for every game
    // of an import.
    using Texts = std::array<std::string, 3>;
    // The text grows by one VALUES group per pass and a copy is kept each time, so made[0] inserts
    // one family and made[2] three. The groups repeat :gameReleaseKey and the plug-in's parameters
    // under the same names, and SQLite gives a repeated name a single position; only :os0, :os1
    // and :os2 add new ones.
    const auto makeTexts = [](const char* plugin) {
        Texts made;
        std::string sql =
            "INSERT INTO ExternalGameCompatibilities (pluginId, gameReleaseKey, osCompatibilityId) VALUES ";
        for (std::size_t index = 0; index < made.size(); ++index) {
            sql +=
                fmt::format("{}({}, :gameReleaseKey, (SELECT id FROM OsCompatibilities WHERE compatibility = :os{}))",
                            index == 0 ? "" : ", ", plugin, index);
            made[index] = sql;
        }
        return made;
    };
    // Positions follow the first appearance of each name: here platform 1, uid 2, key 3 and the
    // families from 4. In the text with the row id they are row id 1, key 2 and the families from
    // 3, which is why the binds below count upwards instead of using fixed numbers.
    static const Texts lookedUp = makeTexts("(SELECT p.id FROM Plugins AS p INNER JOIN Platforms AS pl ON pl.id = "
                                            "p.pluginPlatformId WHERE pl.name = :name AND p.pluginUid = :pluginId)");
    static const Texts bound = makeTexts(":pluginRow");
    std::array<std::string, 3> families;
    std::size_t count = 0;
    // Packs the names of the set families to the front of the array. Windows | Linux gives count 2
    // with the two names at 0 and 1, and so picks the text at index 1, which has two groups.
    for (const OsCompatibility family : {OsCompatibility::Windows, OsCompatibility::MacOs, OsCompatibility::Linux}) {
        if ((m_compatibility & family) != OsCompatibility::Unknown) {
            families[count++] = fundamentals::string_algorithms::toString(family);
        }
    }
    // Also protects the index below: with a count of zero, count - 1 would wrap round to a huge
    // unsigned number. The test in store refuses only Unknown itself, not a value whose bits all
    // lie outside the three families.
    if (count == 0) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("No OS family to store in ExternalGameCompatibility for '{}'.", m_key));
    }
    auto& insert = session.preparedQuery((pluginRow ? bound : lookedUp)[count - 1]);
    const sql_fundamentals::internals::QueryResetGuard done(insert);
    int position = 1;
    if (pluginRow) {
        insert.bind(position++, *pluginRow);
    } else {
        insert.bind(position++, m_pluginId.platform().str());
        insert.bind(position++, m_pluginId.id());
    }
    insert.bind(position++, m_key.str());
    for (std::size_t index = 0; index < count; ++index) {
        insert.bind(position++, families[index]);
    }
    insert.run();
}

DatabaseOperationOutcome ExternalGameCompatibility::store(DatabaseSession& session) const
{
    // Refused before any query, so a value without a family cannot wipe the rows already stored.
    if (m_compatibility == OsCompatibility::Unknown) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("While storing ExternalGameCompatibility for '{}': shouldn't try to store '{}'.", m_key,
                            fundamentals::string_algorithms::toString(m_compatibility))};
    }
    // The checks in one query, as this runs for every game of an import: the plug-in's rows of the
    // release, the release key's row, and the plug-in's own row id.
    static const std::string checkSql =
        "SELECT EXISTS (SELECT 1 " + compatibilityRowsTables + compatibilityRowsCondition +
        ") AS hasRows, EXISTS (SELECT 1 FROM ReleaseKeys WHERE [key] = :releaseKey) AS hasKey, (SELECT p.id FROM "
        "Plugins AS p INNER JOIN Platforms AS pl ON pl.id = p.pluginPlatformId WHERE pl.name = :pluginPlatform AND "
        "p.pluginUid = :pluginID) AS pluginRow;";
    bool hasRows = false;
    bool hasKey = false;
    std::optional<std::int64_t> pluginRow;
    {
        auto& check = session.preparedQuery(checkSql);
        const sql_fundamentals::internals::QueryResetGuard done(check);
        // Four binds fill every placeholder: the release key goes in twice because it has two
        // names, while :pluginPlatform and :pluginID return in the last subquery under the
        // positions they already have.
        check.bind(1, m_pluginId.platform().str()).bind(2, m_pluginId.id()).bind(3, m_key.str()).bind(4, m_key.str());
        if (check.step()) {
            hasRows = check.readBool(check.column("hasRows"));
            hasKey = check.readBool(check.column("hasKey"));
            const auto row = check.column("pluginRow");
            // A subquery that finds no plug-in yields NULL. The id then stays empty, insertRows
            // uses the text that looks the plug-in up, and the insert that fails on the NULL
            // starts the repair.
            if (!check.isNull(row)) {
                pluginRow = check.readInt64(row);
            }
        }
    }
    const sql_fundamentals::GameReleaseKeySerialisation release(m_key);
    if (!hasRows && hasKey) {
        // The game's first rows, its key stored already: one statement, which SQLite keeps or
        // undoes whole, so that an import of thousands of games spends no savepoint on each.
        insertRowsOrRepair(session, pluginRow);
        return {DatabaseOperationResult::Inserted, {}};
    }
    // Removal, key and insert must stand or fall together, or a failed insert would leave the game
    // without its former rows. The early return below leaves before the release for the same
    // reason.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_external_game_compatibility");
    // Guarded because remove throws when it deletes nothing, which would stop the first store of a
    // game whose key is still missing.
    if (hasRows) {
        remove(session);
    }
    // Reached with the key already stored as well, when old rows are being replaced; every outcome
    // that is not a failure lets the insert go on.
    const DatabaseOperationOutcome stored = release.store(session);
    if (sql_fundamentals::isFailure(stored.first)) {
        return stored;
    }
    insertRowsOrRepair(session, pluginRow);
    savepoint.release();
    return {DatabaseOperationResult::Inserted, {}};
}

void ExternalGameCompatibility::insertRowsOrRepair(DatabaseSession& session,
                                                   std::optional<std::int64_t> pluginRow) const
{
    // Only a Poco exception leads to the repair; one of another type goes straight to the caller.
    // The first insert runs outside the repair's savepoint, so the usual case pays nothing for it.
    try {
        insertRows(session, pluginRow);
        return;
    } catch (const Poco::Exception& error) {
        service_library::Logger::Warning(
            "Failed to store ExternalGameCompatibility for '{}': {}. Will attempt to fix and retry.", m_key,
            error.displayText());
    }
    // A retry that fails keeps none of the repair's rows either.
    sql_fundamentals::internals::Savepoint savepoint(session, "repair_external_game_compatibility");
    // Logs its own failure instead of throwing. If the family rows are still missing afterwards,
    // it is the second insert that reports it, and that exception is not caught here.
    external_platforms_fundamentals::addOsCompatibilitiesToDatabase(session);
    storePluginRow(session);
    // The plug-in's row may be new: it is looked up again.
    insertRows(session, std::nullopt);
    // Comes after the second insert, so the reference rows are kept only together with the rows
    // they were added for.
    savepoint.release();
}

// The platform has to come first, because the plug-in's insert selects its id: without that row
// the SELECT is empty and nothing is inserted, with no error. Rows that exist already are ignored,
// so this may run when only the family rows were missing.
void ExternalGameCompatibility::storePluginRow(DatabaseSession& session) const
{
    // The rows the plug-in's own entity makes: its platform's and its own.
    const std::string platform = m_pluginId.platform().str();
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO Platforms (name) VALUES (:name)", bind(platform), sql_fundamentals::now;
    }
    sql_fundamentals::WriteStatement statement(session);
    // The uid's placeholder stands before the platform's in this text, so the binds come in the
    // opposite order to the other statements.
    statement << "INSERT OR IGNORE INTO Plugins (pluginPlatformId, pluginUid) SELECT id, :pluginId FROM Platforms "
                 "WHERE name = :name",
        bind(m_pluginId.id()), bind(platform), sql_fundamentals::now;
}

void ExternalGameCompatibility::remove(DatabaseSession& session) const
{
    {
        // A single statement, run on the session's compiled copy: every store of an import removes
        // the rows of the game first.
        sql_fundamentals::WriteStatement statement(session);
        // An unknown platform or plug-in makes the subquery NULL, and a comparison with NULL
        // matches no row; such a call therefore ends in the error below rather than deleting
        // anything else.
        statement << "DELETE FROM ExternalGameCompatibilities WHERE pluginId = (SELECT id FROM Plugins WHERE "
                     "pluginPlatformId = (SELECT id FROM Platforms WHERE name = :name) AND pluginUid = :pluginId) AND "
                     "gameReleaseKey = :gameReleaseKey;",
            bind(m_pluginId.platform().str()), bind(m_pluginId.id()), bind(m_key.str()), sql_fundamentals::now;
    }
    // The count is asked of the session and not of the statement, so no other write may come
    // between the delete and this line.
    if (sql_fundamentals::changedRows(session) == 0) {
        throw sql_fundamentals::GeneralDatabaseError(fmt::format(
            "Failed to delete ExternalGameCompatibility for plugin '{}' and game '{}'.", m_pluginId, m_key));
    }
}

bool ExternalGameCompatibility::exists(DatabaseSession& session) const
{
    // Asked before every store, by the thousand in an import: a query compiled once per session.
    static const std::string sql =
        "SELECT COUNT(egc.pluginId) AS count " + compatibilityRowsTables + compatibilityRowsCondition;
    auto& query = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard done(query);
    query.bind(1, m_pluginId.platform().str()).bind(2, m_pluginId.id()).bind(3, m_key.str());
    // The step has to come first, since the column can be read only once a row is there.
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

std::function<void()> ExternalGameCompatibility::changeAnnouncement() const
{
    // Captures a copy of the key rather than this, so the function may be called after the entity
    // is gone.
    return [key = m_key] { communication::message_queues::pushExternalGameCompatibilityChangedForGrk(key); };
}

}  // namespace tolvan::external_platforms
