#pragma once

#include "sql_fundamentals/Table.h"
#include "sql_fundamentals/TableName.h"
#include "sql_fundamentals/Trigger.h"
#include "sql_fundamentals/TriggerName.h"
#include "sql_fundamentals/ViewName.h"

#include <string>
#include <vector>

namespace Poco::Data {
class Session;
}

namespace tolvan::sql_fundamentals {

// The structure of a database read back from sqlite_master, on the caller's session and inside
// whatever transaction it has open. Database failures pass on as the library's exceptions; a
// column type or a trigger text that cannot be read fails the whole call.

// Every table except SQLite's own sqlite_sequence, with its columns.
std::vector<Table> allTables(Poco::Data::Session& session);
std::vector<ViewName> allViews(Poco::Data::Session& session);
// Every trigger, parsed; its table carries the name only.
std::vector<Trigger> allTriggers(Poco::Data::Session& session);
// Exact, case-sensitive names.
bool tableExists(Poco::Data::Session& session, const TableName& name);
bool triggerExists(Poco::Data::Session& session, const TriggerName& name);
// Whether the table has a column of that exact name (false for a table that does not exist).
bool columnExists(Poco::Data::Session& session, const TableName& table, const std::string& column);

}  // namespace tolvan::sql_fundamentals
