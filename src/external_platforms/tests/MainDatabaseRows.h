#pragma once

#include "test_support/MainDatabaseTest.h"

#include <string>
#include <vector>

namespace tolvan::external_platforms::testing_support {

// Runs the statements on the main database in a session of their own and commits them.
inline void executeOnMainDatabase(const std::string& sql)
{
    product_storage::tolvan_db::TolvanDb db("test");
    sql_fundamentals::WriteStatement statement(db.session());
    statement << sql, sql_fundamentals::now;
    db.release();
}

// The rows of the query on the main database as committed now, columns joined by "|".
inline std::vector<std::string> mainDatabaseRows(const std::string& sql)
{
    product_storage::tolvan_db::TolvanDb db("test");
    sql_fundamentals::ReadStatement statement(db.session());
    statement >> sql, sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    return test_support::joinedRecordRows(records);
}

}  // namespace tolvan::external_platforms::testing_support
