#pragma once

#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "test_support/FileContents.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/RecordSet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tolvan::product_storage::tolvan_db::testing_support {

using namespace std::chrono_literals;

// A storage folder of its own for every test, and a busy time-out short enough for tests that
// hold the file from another connection.
class TolvanDbTest : public ::testing::Test {
protected:
    TolvanDbTest()
    {
        preferences::StoragePath::setStoragePath(m_folder.string());
        problem_reporter::legacy::ProblemReporter::Instance().setStoragePath(m_folder.string());
        TolvanDb::setBusyTimeoutForTesting(200ms);
    }
    ~TolvanDbTest() override { TolvanDb::setBusyTimeoutForTesting(15000ms); }

    std::string databasePath() const { return tolvanDatabasePathFileName(); }
    std::string setAsidePath() const { return (m_folder / "tolvan.db.corrupt").string(); }

    // A connection outside the code under test, with foreign keys as SQLite starts them.
    sql_fundamentals::DatabaseSession rawSession(const std::string& name = "raw")
    {
        return sql_fundamentals::DatabaseSession(name, databasePath(), 1000ms);
    }

public:
    static void execute(sql_fundamentals::DatabaseSession& session, const std::string& sql)
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << sql, sql_fundamentals::now;
    }

    // The first column of every row, as text ("<NULL>" for SQL NULL).
    static std::vector<std::string> column(sql_fundamentals::DatabaseSession& session, const std::string& sql)
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> sql, sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        std::vector<std::string> values;
        for (auto& row : records) {
            values.push_back(row[0].isEmpty() ? "<NULL>" : row[0].convert<std::string>());
        }
        return values;
    }

    static std::string text(sql_fundamentals::DatabaseSession& session, const std::string& sql)
    {
        const std::vector<std::string> values = column(session, sql);
        return values.empty() ? "<no row>" : values.front();
    }

    static long long number(sql_fundamentals::DatabaseSession& session, const std::string& sql)
    {
        return std::stoll(text(session, sql));
    }

    // The schema as SQLite stores it, one object after another in name order: type, name, table
    // and CREATE text. SQLite's own objects and the indexes of constraints are left out.
    static std::string schemaDump(sql_fundamentals::DatabaseSession& session)
    {
        sql_fundamentals::ReadStatement statement(session);
        statement >> "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY "
                     "type, name",
            sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        std::string dump;
        for (auto& row : records) {
            dump += row[0].convert<std::string>() + " " + row[1].convert<std::string>() + " ON " +
                    row[2].convert<std::string>() + "\n" + row[3].convert<std::string>() + "\n\n";
        }
        return dump;
    }

    static void writeFile(const std::string& path, const std::string& bytes)
    {
        test_support::writeFileContents(path, bytes);
    }
    static std::string readFile(const std::string& path) { return test_support::readFileContents(path); }

protected:
    test_support::TemporaryDirectory m_folder;
};

}  // namespace tolvan::product_storage::tolvan_db::testing_support
