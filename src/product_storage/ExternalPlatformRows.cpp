/*
 * Maintains the rows that name the external platforms and the OS families, to which other tables
 * refer by id. A platform is one row and its name is bound as a parameter; a compatibility stands
 * for up to three rows, so its statements are put together from a list of quoted names. Inserts
 * ignore rows that exist, which lets the two filling functions run repeatedly. Those functions
 * catch and log what the entities throw, while direct users of the entities get the exceptions.
 */
#include "product_storage/ExternalPlatformRows.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/ToString.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {
namespace {

using service_library::Logger;
using sql_fundamentals::DatabaseOperationResult;
using namespace Poco::Data::Keywords;

// The names of the families as single-quoted SQL literals. They come from the fixed names of
// OsCompatibility only, never from outside input, so splicing them is safe.
std::vector<std::string> quotedFamilyNames(const fundamentals::OsCompatibility& compatibility)
{
    // Relies on the formatted value listing its families with '|' between them: one made of
    // Windows and Linux gives the two literals 'Windows' and 'Linux'. The number of literals is
    // also what exists and remove compare their row counts with.
    std::vector<std::string> quoted;
    for (const std::string& name :
         fundamentals::string_algorithms::split(fmt::format("{}", compatibility), '|', false)) {
        quoted.push_back("'" + name + "'");
    }
    return quoted;
}

}  // namespace

PlatformEntity::PlatformEntity(const fundamentals::SupportedPlatform& platform) : m_platform(platform)
{
    if (!fundamentals::isValidExternalPlatform(m_platform)) {
        throw error_handling::TracedError(fmt::format("Illegal supported platform type: {}.", m_platform.str()));
    }
}

sql_fundamentals::DatabaseOperationOutcome PlatformEntity::store(sql_fundamentals::DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "INSERT OR IGNORE INTO Platforms(name) VALUES (:name);", bind(m_platform.str()), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

void PlatformEntity::remove(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    // Both statements go in one text so that CHANGES() reports this delete: SQLite keeps the
    // number per connection, and another write in between would replace it.
    statement << "DELETE FROM Platforms WHERE name = :name; SELECT CHANGES();", bind(m_platform.str()), into(changes),
        sql_fundamentals::now;
    // Zero means that the platform had no row, so removing it twice throws the second time.
    if (changes != 1) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete PlatformEntity for platform name '{}'.", m_platform.str()));
    }
}

bool PlatformEntity::exists(sql_fundamentals::DatabaseSession& session) const
{
    std::uint32_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(id) FROM Platforms WHERE name = :name;", bind(m_platform.str()), into(count),
        sql_fundamentals::now;
    return count != 0;
}

OsCompatibilityEntity::OsCompatibilityEntity(const fundamentals::OsCompatibility& compatibility)
    : m_compatibility(compatibility)
{
    // Masks with the three families, so one of them is enough to pass and only a value with none
    // is refused. This also keeps the name lists below from being empty, which would leave broken
    // SQL.
    if ((m_compatibility & (fundamentals::OsCompatibility::Windows | fundamentals::OsCompatibility::MacOs |
                            fundamentals::OsCompatibility::Linux)) == fundamentals::OsCompatibility::Unknown) {
        throw error_handling::TracedError(fmt::format("Illegal OS compatibility: {}.", m_compatibility));
    }
}

bool OsCompatibilityEntity::exists(sql_fundamentals::DatabaseSession& session) const
{
    const std::vector<std::string> names = quotedFamilyNames(m_compatibility);
    std::uint64_t count = 0;
    sql_fundamentals::ReadStatement statement(session);
    // The separator repeats the column, so two names become compatibility = 'Windows' OR
    // compatibility = 'Linux'.
    statement >> fmt::format("SELECT COUNT(id) FROM OsCompatibilities WHERE compatibility = {};",
                             fundamentals::string_algorithms::join(names, " OR compatibility = ")),
        into(count), sql_fundamentals::now;
    // With one row per name, equality means that none is missing: three names and two rows give
    // false, and store then goes on to insert.
    return count == names.size();
}

sql_fundamentals::DatabaseOperationOutcome
OsCompatibilityEntity::store(sql_fundamentals::DatabaseSession& session) const
{
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    sql_fundamentals::WriteStatement statement(session);
    // The separator closes one group and opens the next, giving VALUES('Windows'), ('Linux'). All
    // names are listed, even those already stored; OR IGNORE skips these and adds the rest.
    statement << fmt::format("INSERT OR IGNORE INTO OsCompatibilities (compatibility) VALUES({});",
                             fundamentals::string_algorithms::join(quotedFamilyNames(m_compatibility), "), (")),
        sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

void OsCompatibilityEntity::remove(sql_fundamentals::DatabaseSession& session) const
{
    const std::vector<std::string> names = quotedFamilyNames(m_compatibility);
    std::uint64_t changes = 0;
    sql_fundamentals::WriteStatement statement(session);
    statement << fmt::format("DELETE FROM OsCompatibilities WHERE compatibility = {}; SELECT CHANGES();",
                             fundamentals::string_algorithms::join(names, " OR compatibility = ")),
        into(changes), sql_fundamentals::now;
    // A partial match is an error too: if three families are asked for and two had rows, 2 differs
    // from 3 and this throws after those two were deleted.
    if (changes != names.size()) {
        throw sql_fundamentals::GeneralDatabaseError(
            fmt::format("Failed to delete OsCompatibility for: {}.", m_compatibility));
    }
}

void addOsCompatibilitiesToDatabase(sql_fundamentals::DatabaseSession& session)
{
    try {
        // One entity with all three bits lets a single existence check cover the usual case, in
        // which nothing has to be written.
        session << OsCompatibilityEntity(fundamentals::OsCompatibility::Windows | fundamentals::OsCompatibility::MacOs |
                                         fundamentals::OsCompatibility::Linux);
    } catch (const std::exception& error) {
        // Swallowed here, so a caller that needs the rows learns of the failure only from its own
        // next statement, as the compatibility insert does on its retry.
        Logger::Error("Adding missing OS compatibilities to Tolvan DB failed: {}", error.what());
    }
}

void addPlatformsToDatabase(sql_fundamentals::DatabaseSession& session)
{
    try {
        for (const fundamentals::SupportedPlatform& platform : fundamentals::allSupportedPlatforms()) {
            // The test has to come before the entity is built: its constructor throws for other
            // platforms, and the catch outside the loop would then drop all platforms still to
            // come.
            if (fundamentals::isValidExternalPlatform(platform)) {
                session << PlatformEntity(platform);
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Adding missing platforms to Tolvan DB failed: {}", error.what());
    }
}

}  // namespace tolvan::external_platforms_fundamentals
