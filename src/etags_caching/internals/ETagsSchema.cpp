/*
 * Builds, empties and upgrades the schema of the ETag database. create() switches the file to
 * write-ahead logging, makes the table and records the version; drop() removes whatever views and
 * tables it finds and sets the version to 0. The upgrade step for version 1 reuses the same
 * logging switch.
 */
#include "etags_caching/internals/ETagsSchema.h"

#include "fundamentals/ScopeExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/Table.h"
#include "sql_fundamentals/ViewName.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Statement.h>

#include <string>

namespace tolvan::etags_caching::internals {
namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

void executeETagsSql(sql_fundamentals::DatabaseSession& session, const std::string& sql)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << sql, sql_fundamentals::now;
}

// Write-ahead logging needs the session outside a transaction.
void switchETagsToWal(sql_fundamentals::DatabaseSession& session)
{
    if (!sql_fundamentals::canChangeJournalMode(session)) {
        return;
    }
    const bool inTransaction = session.isTransaction();
    if (inTransaction) {
        // SQLite cannot enter write-ahead logging inside a transaction. This commit makes
        // permanent whatever the transaction has done so far, such as drops made just before
        // create().
        session.commit();
    }
    sql_fundamentals::activateWal(session);
    if (inTransaction) {
        // The schema is written next, in this transaction.
        session.beginWrite();
    }
}

// An identifier cannot be a bound parameter, so drop() puts the name into the SQL text; the
// brackets let a name such as "a b" pass as one identifier.
std::string quotedETagsIdentifier(const std::string& name)
{
    std::string quoted = "[";
    for (const char character : name) {
        if (character == ']') {
            quoted += "]]";
        } else {
            quoted.push_back(character);
        }
    }
    return quoted + "]";
}

void storeETagsVersion(sql_fundamentals::DatabaseSession& session, unsigned version)
{
    sql_fundamentals::storeVersion(session, version);
}

}  // namespace

// UNIQUE allows one row per URL hash, which is why ETag::store() updates an existing row instead
// of adding another. The trim checks refuse values made only of spaces as well as empty ones. The
// statements in ETag.cpp name these columns and must change with them.
const std::string_view schema_version2::createTableETagsSql =
    "\nCREATE TABLE ETags (\n"
    "\tid INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,\n"
    "\trequestUrlHash TEXT NOT NULL,\n"
    "\teTag TEXT NOT NULL,\n"
    "\tresponse BLOB NOT NULL,\n"
    "\trequestedAt TEXT NOT NULL,\n"
    "\tCONSTRAINT UK_ETags_requestUrl UNIQUE (requestUrlHash),\n"
    "\tCONSTRAINT CK_ETags_requestUrl CHECK(trim(requestUrlHash) <> ''),\n"
    "\tCONSTRAINT CK_ETags_eTag CHECK(trim(eTag) <> ''),\n"
    "\tCONSTRAINT CK_ETags_requestedAt CHECK(trim(requestedAt) <> '')\n"
    ");\n";

void create(sql_fundamentals::DatabaseSession& session)
{
    Logger::Info("Creating ETags database.");
    try {
        switchETagsToWal(session);
        executeETagsSql(session, std::string(schema_version2::createTableETagsSql));
        // Stored last, so a failed table creation does not leave the current version recorded.
        sql_fundamentals::storeVersion(session, currentSchemaVersion);
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to create ETags database.", error);
    }
}

void drop(sql_fundamentals::DatabaseSession& session)
{
    Logger::Info("Dropping ETags database.");
    // With foreign keys enforced, DROP TABLE first deletes the rows and can fail on references
    // from other tables, which would make the drop order matter.
    sql_fundamentals::enableForeignKeys(session, false);
    const fundamentals::ScopeExecutor reenable("Re-enable ETags foreign keys.",
                                               [&session] { sql_fundamentals::enableForeignKeys(session, true); });
    try {
        for (const sql_fundamentals::ViewName& view : sql_fundamentals::allViews(session)) {
            Logger::Debug("Dropping view '{}'.", view.str());
            executeETagsSql(session, "DROP VIEW " + quotedETagsIdentifier(view.str()) + ";");
        }
        for (const sql_fundamentals::Table& table : sql_fundamentals::allTables(session)) {
            Logger::Debug("Dropping table '{}'.", table.name().str());
            executeETagsSql(session, "DROP TABLE " + quotedETagsIdentifier(table.name().str()) + ";");
        }
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to drop ETags database.", error);
    }
    try {
        // Reached only when every drop succeeded; a failure above leaves this step undone.
        sql_fundamentals::storeVersion(session, 0);
    } catch (const std::exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Failed to reset ETags database version.", error);
    }
}

ETagsDbUpgrader<1u>::ETagsDbUpgrader(sql_fundamentals::DatabaseSession& session)
    : DatabaseUpgrader<1u>(session, "ETags DB", &storeETagsVersion)
{
}

// Changes the journal mode only, no table or row. The mode is kept in the file, so later sessions
// find it set. Where canChangeJournalMode() says no, the step returns normally without a change.
void ETagsDbUpgrader<1u>::upgrade()
{
    switchETagsToWal(session());
}

}  // namespace tolvan::etags_caching::internals
