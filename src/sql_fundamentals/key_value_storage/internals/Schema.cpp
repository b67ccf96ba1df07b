/*
 * Holds the table definitions of the key-value storage and builds or empties a whole database with
 * them. Creation makes both tables and then records the version; dropping removes whatever views
 * and tables the file lists, not just the known two, and then records version 0. Library errors
 * leave both as GeneralDatabaseError with the cause attached.
 */
#include "sql_fundamentals/key_value_storage/internals/Schema.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/SchemaVersion.h"

#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <string>
#include <vector>

namespace tolvan::sql_fundamentals::key_value_storage::internals {

// A BLOB column converts nothing, so keys and values keep the bytes they were bound with.
const std::string_view schema_version1::createTableKeyValueStorageSql =
    "\n\tCREATE TABLE 'KeyValueStorage' (\n\t\t'key' BLOB NOT NULL UNIQUE,\n\t\t'value' BLOB,\n\t\tPRIMARY "
    "KEY('key')\n\t);\n";

// The upgrade from version 1 runs this same statement, so new and upgraded databases get an
// identical table.
const std::string_view schema_version2::createTableCredentialsKeyValueStorageSql =
    "\n\tCREATE TABLE 'CredentialsKeyValueStorage' (\n\t\t'key' BLOB NOT NULL UNIQUE,\n\t\t'value' BLOB,\n\t\tPRIMARY "
    "KEY('key')\n\t);\n";

namespace {

using service_library::Logger;
using namespace Poco::Data::Keywords;

// The closing now makes Poco run the statement at once.
void execute(Poco::Data::Session& session, std::string_view sql)
{
    session << std::string(sql), Poco::Data::Keywords::now;
}

// Names as the file lists them. Tables of SQLite's own (sqlite_sequence) cannot be dropped.
std::vector<std::string> namesOf(Poco::Data::Session& session, const std::string& type)
{
    std::vector<std::string> names;
    // An underscore in LIKE matches any character, so it is escaped: sqlite_sequence is left out,
    // but a table named sqliteXdata is still listed.
    session << "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';",
        useRef(type), into(names), Poco::Data::Keywords::now;
    return names;
}

// An SQL identifier: the name between double quotes, each double quote in it doubled, so that
// whatever a file names its tables cannot change the statement.
std::string quotedIdentifier(const std::string& name)
{
    // For example, the name a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char character : name) {
        quoted.push_back(character);
        if (character == '"') {
            quoted.push_back('"');
        }
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace

void create(Poco::Data::Session& session)
{
    Logger::Info("Creating key value storage database.");
    try {
        execute(session, schema_version1::createTableKeyValueStorageSql);
        execute(session, schema_version2::createTableCredentialsKeyValueStorageSql);
        // Written last, so a failure while making the tables leaves the version unrecorded.
        storeVersion(session, currentSchemaVersion);
    } catch (const Poco::Exception& error) {
        throw GeneralDatabaseError("Failed to create key value storage database.", error);
    }
}

void drop(Poco::Data::Session& session)
{
    Logger::Info("Dropping key value storage database.");
    // With enforcement on, SQLite deletes a table's rows before dropping it, which can fail while
    // another table refers to them; the listed order ignores such references.
    enableForeignKeys(session, false);
    try {
        // The names are collected in full before the first drop, so the schema table is not being
        // read while it changes.
        for (const std::string& view : namesOf(session, "view")) {
            Logger::Debug("Dropping view '{}'.", view);
            execute(session, "DROP VIEW " + quotedIdentifier(view) + ";");
        }
        for (const std::string& table : namesOf(session, "table")) {
            Logger::Debug("Dropping table '{}'.", table);
            execute(session, "DROP TABLE " + quotedIdentifier(table) + ";");
        }
        storeVersion(session, 0);
    } catch (const Poco::Exception& error) {
        // Needed here as well, because the throw skips the line at the end.
        enableForeignKeys(session, true);
        throw GeneralDatabaseError("Failed to drop key value storage database.", error);
    }
    enableForeignKeys(session, true);
}

}  // namespace tolvan::sql_fundamentals::key_value_storage::internals
