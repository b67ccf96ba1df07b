#include "product_storage/internals/TolvanDbSql.h"

#include "fundamentals/LanguageDetail.h"
#include "product_storage/TolvanDbInitialization.h"
#include "product_storage/internals/TolvanDbSchemaStatements.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/LanguageRows.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/SchemaQueries.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "sql_fundamentals/WriteStatement.h"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace tolvan::product_storage::tolvan_db::sql::internals {
namespace {

using service_library::Logger;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

void executeSchemaStatement(DatabaseSession& session, std::string_view sql)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << std::string(sql), sql_fundamentals::now;
}

void insertLanguageRow(DatabaseSession& session, const fundamentals::language::LanguageDetail& language)
{
    sql_fundamentals::operator<<(static_cast<Poco::Data::Session&>(session), language);
}

}  // namespace

void create(DatabaseSession& session)
{
    Logger::Info("Creating Tolvan database.");
    try {
        if (sql_fundamentals::journalMode(session) != sql_fundamentals::JournalModes::Memory) {
            if (session.isTransaction()) {
                session.commit();
            }
            sql_fundamentals::activateWal(session);
            session.beginWrite();
        }
        for (const SchemaStatement& table : currentTableStatements()) {
            executeSchemaStatement(session, table.sql);
        }
        for (const SchemaStatement& trigger : currentTriggerStatements()) {
            executeSchemaStatement(session, trigger.sql);
        }
        executeSchemaStatement(session, currentViewStatement().sql);
        for (const fundamentals::language::LanguageDetail& language : fundamentals::language::allLanguageDetails()) {
            insertLanguageRow(session, language);
        }
        sql_fundamentals::storeVersion(session, currentTolvanDbSchema);
    } catch (const std::exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Creating Tolvan database tables and views failed.", error);
    }
}

void drop(DatabaseSession& session)
{
    Logger::Info("Dropping Tolvan database.");
    sql_fundamentals::enableForeignKeys(session, false);
    try {
        for (const sql_fundamentals::ViewName& view : sql_fundamentals::allViews(session)) {
            Logger::Debug("Dropping view '{}'.", view.str());
            executeSchemaStatement(session, fmt::format("DROP VIEW [{}];", view.str()));
        }
        for (const sql_fundamentals::Table& table : sql_fundamentals::allTables(session)) {
            Logger::Debug("Dropping table '{}'.", table.name().str());
            executeSchemaStatement(session, fmt::format("DROP TABLE [{}];", table.name().str()));
        }
    } catch (const std::exception& error) {
        sql_fundamentals::enableForeignKeys(session, true);
        throw sql_fundamentals::GeneralDatabaseError("Dropping Tolvan database tables and views failed.", error);
    }
    sql_fundamentals::enableForeignKeys(session, true);
}

void addCompatibleColumns(DatabaseSession& session)
{
    for (const CompatibleColumn& compatible : compatibleColumns()) {
        const sql_fundamentals::TableName table{std::string(compatible.table)};
        const std::string column(compatible.column);
        try {
            if (sql_fundamentals::columnExists(session, table, column)) {
                continue;
            }
            sql_fundamentals::DatabaseSessionLockGuard lock("addCompatibleColumns", session);
            // Read again under the lock: another process may have added it meanwhile.
            if (!sql_fundamentals::columnExists(session, table, column)) {
                Logger::Info("Adding the column {}.{} to Tolvan DB.", table.str(), column);
                // As the table's CREATE statement names it: SQLite copies the text into the file's.
                executeSchemaStatement(session, fmt::format("ALTER TABLE [{}] ADD COLUMN {} {};", table.str(), column,
                                                            compatible.definition));
            }
            lock.release();
        } catch (const std::exception& error) {
            throw sql_fundamentals::GeneralDatabaseError(
                fmt::format("TolvanDbSql: Adding the column {}.{} failed", table.str(), column), error);
        }
    }
}

void addMissingLanguagesToDatabase(DatabaseSession& session,
                                   const std::array<fundamentals::language::LanguageDetail, 85>& languages)
{
    try {
        std::vector<std::string> codes;
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT code FROM Languages;", into(codes), sql_fundamentals::now;
        // The sets of codes decide, not the number of rows: a file may hold as many rows as the
        // client has languages and still lack some of them.
        const std::set<std::string> present(codes.begin(), codes.end());
        for (const fundamentals::language::LanguageDetail& language : languages) {
            if (present.contains(language.standardCode())) {
                continue;
            }
            Logger::Info("Inserting language '{}' ({}) into Tolvan DB.", language.englishName(),
                         language.standardCode());
            insertLanguageRow(session, language);
        }
    } catch (const std::exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("TolvanDbSql: Upgrading Languages table failed", error);
    }
}

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
