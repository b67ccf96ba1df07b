#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::product_storage::tolvan_db::sql::internals {

// One CREATE statement of the current schema and the name of the object it makes.
struct SchemaStatement {
    std::string_view name;
    std::string_view sql;
};

// The current schema's tables, in the order they are created (a table may name tables created
// after it in its foreign keys), then its triggers, then its one view.
const std::vector<SchemaStatement>& currentTableStatements();
const std::vector<SchemaStatement>& currentTriggerStatements();
const SchemaStatement& currentViewStatement();

// The CREATE statement of one table, trigger or view of the current schema; std::logic_error for
// a name the schema does not have.
std::string currentCreateStatement(std::string_view name);

// The current CREATE statement of `table`, made under the name `asName` and with each
// replacement (whole text, in order) applied: the form upgrade steps use to rebuild a table
// through a temporary name, whose foreign keys may point at other temporary tables.
std::string currentCreateStatementAs(std::string_view table, std::string_view asName,
                                     const std::vector<std::pair<std::string, std::string>>& replacements = {});

// A column of the current schema that a client of the same version may lack (a file it made or
// recreated): nullable, so that a client that names its columns in every statement reads and writes
// the table as before, and added by the start-up check without a new version, which such a client
// would set aside whole. Each stands in its table's CREATE statement too, just before the table's
// constraints, where SQLite's addition puts it, so that a file given it and a fresh one hold the
// same statement.
struct CompatibleColumn {
    std::string_view table;
    std::string_view column;
    std::string_view definition;
};
const std::vector<CompatibleColumn>& compatibleColumns();

// The statement with "IF NOT EXISTS" after "CREATE TABLE" or "CREATE VIEW".
std::string ifNotExists(const std::string& createStatement);

}  // namespace tolvan::product_storage::tolvan_db::sql::internals
