/*
 * Reads and replaces the version number kept in DBInfo, once through the layer's own session type
 * and once through a plain Poco session. The public functions supply just the lambda that runs SQL
 * on their kind of session; fetchLogged and storeLogged call it and turn a Poco exception into a
 * log entry. A caller therefore sees such a failure of a read as an empty Optional, and that of a
 * write in the log alone.
 */
#include "sql_fundamentals/legacy/VersionTable.h"

#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Statement.h>

#include <functional>

namespace tolvan::sql_fundamentals::legacy {
namespace {

using fundamentals::Optional;
using service_library::Logger;
using namespace Poco::Data::Keywords;

constexpr const char* selectVersionSql = "SELECT version from DBInfo";
constexpr const char* dropTableSql = "DROP TABLE IF EXISTS DBInfo;";
// SQLite derives integer affinity from the INT in the type name and enforces no 16-bit range, so a
// version of 70000 is stored whole.
constexpr const char* createTableSql = "CREATE TABLE DBInfo (version UINT16);";
constexpr const char* insertVersionSql = "INSERT INTO DBInfo (version) VALUES (?);";

// No row and several rows both count as no version. The check also keeps begin() from being
// dereferenced on an empty set.
Optional<unsigned> versionOfRecords(Poco::Data::RecordSet& records)
{
    if (records.rowCount() != 1) {
        return fundamentals::nullOpt;
    }
    return static_cast<unsigned>(readColumn<Poco::UInt32>(*records.begin(), "version"));
}

Optional<unsigned> fetchLogged(Poco::Data::Session& session, const std::function<Optional<unsigned>()>& fetch)
{
    try {
        return fetch();
    } catch (const Poco::Exception& error) {
        // The table is looked up after a failure only: if it is absent the failure is expected and
        // logged for debugging, otherwise it is an error.
        if (tableExists(session, TableName("DBInfo"))) {
            Logger::ExceptionError(error, "Fetching version failed.");
        } else {
            Logger::ExceptionDebug(error, "Assumed to be fetching version for the first time.");
        }
        return fundamentals::nullOpt;
    }
}

void storeLogged(const std::function<void(const std::string&, Poco::UInt32*)>& execute, unsigned version)
{
    // use() binds by reference, so this local must live until execute has run the insert.
    Poco::UInt32 value = version;
    try {
        // CREATE TABLE fails on an existing table, hence the drop first. An exception skips the
        // statements after it.
        execute(dropTableSql, nullptr);
        execute(createTableSql, nullptr);
        execute(insertVersionSql, &value);
    } catch (const Poco::Exception& error) {
        Logger::ExceptionError(error, "Storing the version failed.");
    }
}

}  // namespace

Optional<unsigned> fetchVersion(DatabaseSession& session)
{
    return fetchLogged(session, [&session]() {
        ReadStatement statement(session);
        statement >> selectVersionSql, sql_fundamentals::now;
        auto records = statement.records();
        return versionOfRecords(records);
    });
}

Optional<unsigned> fetchVersionPoco(Poco::Data::Session& session)
{
    return fetchLogged(session, [&session]() {
        Poco::Data::Statement statement(session);
        statement << selectVersionSql, sql_fundamentals::now;
        Poco::Data::RecordSet records(statement);
        return versionOfRecords(records);
    });
}

void storeVersion(DatabaseSession& session, unsigned version)
{
    storeLogged(
        [&session](const std::string& sql, Poco::UInt32* value) {
            WriteStatement statement(session);
            statement << sql;
            // Null marks a statement without a placeholder.
            if (value != nullptr) {
                statement, use(*value);
            }
            statement, sql_fundamentals::now;
        },
        version);
}

void storeVersionPoco(Poco::Data::Session& session, unsigned version)
{
    storeLogged(
        [&session](const std::string& sql, Poco::UInt32* value) {
            Poco::Data::Statement statement(session);
            statement << sql;
            if (value != nullptr) {
                statement, use(*value);
            }
            statement, sql_fundamentals::now;
        },
        version);
}

}  // namespace tolvan::sql_fundamentals::legacy
