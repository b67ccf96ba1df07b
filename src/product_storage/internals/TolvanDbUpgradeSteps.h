#pragma once

#include "product_storage/internals/TolvanDbSchemaStatements.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Session.h>

#include <fmt/format.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvan::product_storage::tolvan_db::sql::internals::upgrade {

// The statements the upgrade steps are written in, shared by the files of the steps.

using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

inline void upgradeExecute(DatabaseSession& session, const std::string& sql)
{
    sql_fundamentals::WriteStatement statement(session);
    statement << sql, sql_fundamentals::now;
}

// A group of statements the step runs one after the other.
inline void upgradeScript(DatabaseSession& session, std::initializer_list<std::string> statements)
{
    for (const std::string& sql : statements) {
        upgradeExecute(session, sql);
    }
}

inline std::string upgradeCurrentTable(std::string_view name)
{
    return currentCreateStatement(name);
}

inline std::string upgradeCurrentTableAs(std::string_view table, std::string_view asName,
                                         const std::vector<std::pair<std::string, std::string>>& replacements = {})
{
    return currentCreateStatementAs(table, asName, replacements);
}

inline std::string upgradeRenamed(std::string_view from, std::string_view to)
{
    return fmt::format("ALTER TABLE {} RENAME TO {};", from, to);
}

// The later steps, each bringing the file from the version before its number to its number.
void upgradeStep27(DatabaseSession& session);
void upgradeStep28(DatabaseSession& session);
void upgradeStep29(DatabaseSession& session);
void upgradeStep30(DatabaseSession& session);
void upgradeStep31(DatabaseSession& session);
void upgradeStep32(DatabaseSession& session);
void upgradeStep33(DatabaseSession& session);
void upgradeStep34(DatabaseSession& session);
void upgradeStep35(DatabaseSession& session);
void upgradeStep36(DatabaseSession& session);
void upgradeStep37(DatabaseSession& session);
void upgradeStep38(DatabaseSession& session);

}  // namespace tolvan::product_storage::tolvan_db::sql::internals::upgrade
