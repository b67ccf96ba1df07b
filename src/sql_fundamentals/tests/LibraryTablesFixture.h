#pragma once

#include "product_storage/internals/TolvanDbSql.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tolvan::sql_fundamentals::testing_support {

// A temporary main database file in the current schema and a session on it, foreign keys
// enforced, outside a transaction.
class LibraryTablesTest : public ::testing::Test {
protected:
    LibraryTablesTest()
    {
        execute("PRAGMA foreign_keys = ON");
        product_storage::tolvan_db::sql::internals::create(m_session);
        m_session.commit();
    }

    void execute(const std::string& sql)
    {
        WriteStatement statement(m_session);
        statement << sql, sql_fundamentals::now;
    }

    // The single number the query answers.
    long long number(const std::string& sql)
    {
        Poco::Int64 value = 0;
        ReadStatement statement(m_session);
        statement >> sql, Poco::Data::Keywords::into(value), sql_fundamentals::now;
        return value;
    }

    long long rows(const std::string& table, const std::string& condition = "1")
    {
        return number("SELECT COUNT(*) FROM " + table + " WHERE " + condition);
    }

    // The single text the query answers ("<NULL>" for SQL NULL).
    std::string text(const std::string& sql)
    {
        ReadStatement statement(m_session);
        statement >> sql, sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        const Poco::Dynamic::Var& value = records.row(0)[0];
        return value.isEmpty() ? "<NULL>" : value.convert<std::string>();
    }

    test_support::TemporaryDirectory m_folder;
    DatabaseSession m_session{"library", (m_folder / "library.db").string(), std::chrono::milliseconds(1000)};
};

}  // namespace tolvan::sql_fundamentals::testing_support
