#pragma once

#include <array>
#include <cstddef>

namespace tolvan::fundamentals::language {
class LanguageDetail;
}

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The statements that make, empty and complete the main database's schema.
namespace tolvan::product_storage::tolvan_db::sql::internals {

// Makes the current schema in an empty database: WAL journal (unless the database is in memory),
// every table, trigger and the view, one Languages row per client language and the schema
// version. A failure throws GeneralDatabaseError "Creating Tolvan database tables and views
// failed." with the failure as root.
void create(sql_fundamentals::DatabaseSession& session);
// Drops every view and table, with foreign keys off for the time. Called outside a transaction;
// a failure throws GeneralDatabaseError "Dropping Tolvan database tables and views failed.".
void drop(sql_fundamentals::DatabaseSession& session);
// Inserts the client languages whose codes the Languages table lacks, in the table's order. Rows
// of codes the client does not know stay. A failure throws GeneralDatabaseError "TolvanDbSql:
// Upgrading Languages table failed".
// Adds each compatible column (compatibleColumns()) that its table lacks, one at a time under the
// file's write lock, which it checks again once it holds it: a second run, or one beside another
// process's, adds nothing. A failure throws GeneralDatabaseError "TolvanDbSql: Adding the column
// T.C failed" with the failure as root; columns added before it stay.
void addCompatibleColumns(sql_fundamentals::DatabaseSession& session);
void addMissingLanguagesToDatabase(sql_fundamentals::DatabaseSession& session,
                                   const std::array<fundamentals::language::LanguageDetail, 85>& languages);

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
