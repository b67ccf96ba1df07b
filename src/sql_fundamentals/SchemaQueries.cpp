/*
 * Reads tables, views and triggers from sqlite_master and builds value objects from the rows. The
 * listing functions go through forEachRow, which executes the SQL and hands the rows to a
 * callback; the existence checks bind the names as parameters and only ask whether a row came
 * back. No query has an ORDER BY, so callers cannot rely on the order of a returned list.
 */
#include "sql_fundamentals/SchemaQueries.h"

#include "sql_fundamentals/ColumnReading.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvan::sql_fundamentals {
namespace {

using namespace Poco::Data::Keywords;

void forEachRow(Poco::Data::Statement& statement, const std::function<void(Poco::Data::Row&)>& onRow)
{
    Poco::Data::RecordSet records(statement);
    for (auto& row : records) {
        onRow(row);
    }
}

// The statement has run to its end before the first callback, so a callback may start another
// query on the same session, as allTables does for the columns.
void forEachRow(Poco::Data::Session& session, const std::string& sql,
                const std::function<void(Poco::Data::Row&)>& onRow)
{
    Poco::Data::Statement statement(session);
    statement << sql, Poco::Data::Keywords::now;
    forEachRow(statement, onRow);
}

// The content of an SQL string literal: every single quote doubled.
std::string quotedLiteral(const std::string& text)
{
    std::string result;
    for (const char character : text) {
        result.push_back(character);
        if (character == '\'') {
            result.push_back('\'');
        }
    }
    return result;
}

bool masterEntryExists(Poco::Data::Session& session, const std::string& sql, const std::string& name)
{
    // use() keeps a reference, so the bound text is a local that outlives the execution.
    std::string text = name;
    Poco::Data::Statement statement(session);
    statement << sql, use(text), Poco::Data::Keywords::now;
    Poco::Data::RecordSet records(statement);
    // When the total is 0, the row count of the record set decides.
    const std::size_t total = records.getTotalRowCount();
    return (total != 0 ? total : records.rowCount()) > 0;
}

}  // namespace

std::vector<Table> allTables(Poco::Data::Session& session)
{
    std::vector<Table> tables;
    forEachRow(session,
               "\nSELECT\n\ttbl_name\n\tFROM sqlite_master\n\tWHERE type = 'table'\n\t\tAND tbl_name <> "
               "'sqlite_sequence';\n\t\t",
               [&](Poco::Data::Row& row) {
                   Table table(readColumn<std::string>(row, "tbl_name"));
                   forEachRow(session, "PRAGMA table_info ('" + quotedLiteral(table.name().str()) + "')",
                              [&table](Poco::Data::Row& column) {
                                  // table_info reports pk as 0 outside the primary key and as a
                                  // position from 1 inside it; in a key over two columns the
                                  // values 1 and 2 both count as true.
                                  table.addColumn(readColumn<std::string>(column, "name"),
                                                  readColumn<int>(column, "notnull") == 0,
                                                  toColumnDataType(readColumn<std::string>(column, "type")),
                                                  readColumn<int>(column, "pk") != 0);
                              });
                   tables.push_back(std::move(table));
               });
    return tables;
}

std::vector<ViewName> allViews(Poco::Data::Session& session)
{
    std::vector<ViewName> views;
    forEachRow(session, "\nSELECT\n\ttbl_name\n\tFROM sqlite_master\n\tWHERE type = 'view';\n\t\t",
               [&views](Poco::Data::Row& row) { views.emplace_back(readColumn<std::string>(row, "tbl_name")); });
    return views;
}

std::vector<Trigger> allTriggers(Poco::Data::Session& session)
{
    std::vector<Trigger> triggers;
    forEachRow(
        session, "\nSELECT\n\tname\n\t, tbl_name\n\t, [sql]\n\tFROM sqlite_master\n\tWHERE type = 'trigger';\n\t\t\t",
        [&triggers](Poco::Data::Row& row) {
            // The constructor parses sql and compares it with the other two columns; when it
            // throws, the triggers collected so far are lost with the call.
            triggers.emplace_back(readColumn<std::string>(row, "name"), Table(readColumn<std::string>(row, "tbl_name")),
                                  readColumn<std::string>(row, "sql"));
        });
    return triggers;
}

bool tableExists(Poco::Data::Session& session, const TableName& name)
{
    return masterEntryExists(session, "SELECT name FROM sqlite_master WHERE type='table' AND name=?;", name.str());
}

bool triggerExists(Poco::Data::Session& session, const TriggerName& name)
{
    return masterEntryExists(session, "SELECT name FROM sqlite_master WHERE type='trigger' AND name=?;", name.str());
}

bool columnExists(Poco::Data::Session& session, const TableName& table, const std::string& column)
{
    std::string tableText = table.str();
    std::string columnText = column;
    std::vector<std::string> found;
    Poco::Data::Statement statement(session);
    statement << "SELECT name FROM pragma_table_info(?) WHERE name=?;", use(tableText), use(columnText), into(found),
        Poco::Data::Keywords::now;
    return !found.empty();
}

}  // namespace tolvan::sql_fundamentals
