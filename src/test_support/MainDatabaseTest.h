#pragma once

// Header only: the test executables that include it link the storage layer.

#include "preferences/StoragePath.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/Entity.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/key_value_storage/internals/CredentialProtection.h"
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvan::test_support {

// Every row of the records, its columns joined by "|" ("<NULL>" for SQL NULL).
inline std::vector<std::string> joinedRecordRows(Poco::Data::RecordSet& records)
{
    std::vector<std::string> result;
    for (auto& row : records) {
        std::string text;
        for (std::size_t column = 0; column < records.columnCount(); ++column) {
            text += (column == 0 ? "" : "|") +
                    (row[column].isEmpty() ? std::string("<NULL>") : row[column].convert<std::string>());
        }
        result.push_back(text);
    }
    return result;
}

// A real main database in a storage folder of the test's own, made by the start-up check and
// opened through TolvanDb; the credential key lives in the same folder.
class MainDatabaseTest : public ::testing::Test {
protected:
    MainDatabaseTest()
    {
        prepareMainDatabase(m_folder.string());
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
    }

public:
    // Makes the folder the storage folder (with the credential key and the problem reports) and
    // creates the main database in it, as the start-up check does.
    static void prepareMainDatabase(const std::string& folder)
    {
        preferences::StoragePath::setStoragePath(folder);
        problem_reporter::legacy::ProblemReporter::Instance().setStoragePath(folder);
        sql_fundamentals::key_value_storage::internals::CredentialProtection::setKeyFileForTesting(folder +
                                                                                                   "/credentials.key");
        product_storage::tolvan_db::createOrUpgradeTolvanDbIfNeeded();
    }

protected:
    ~MainDatabaseTest() override
    {
        m_database.reset();
        product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(std::chrono::milliseconds(15000));
    }

    sql_fundamentals::DatabaseSession& session() { return m_database->session(); }

    // Another connection that reads the main database, switched to a rollback journal, and keeps
    // its read transaction open: until it goes, no commit of another connection can finish, and
    // each fails as busy once its busy time-out (made short here) is used up. The test's own
    // session commits first and then works without a transaction, so that it holds no lock; with
    // `keepOwnTransaction` it keeps one, so that its writes succeed and only their commit fails.
    std::unique_ptr<Poco::Data::Session> readerBlockingCommits(bool keepOwnTransaction = false)
    {
        using Poco::Data::Keywords::into;
        m_database->release();
        m_database.reset();
        const std::string path = product_storage::tolvan_db::tolvanDatabasePathFileName();
        {
            Poco::Data::Session plain("SQLite", path);
            std::string mode;
            plain << "PRAGMA journal_mode = DELETE", into(mode), sql_fundamentals::now;
            EXPECT_EQ(mode, "delete");
        }
        product_storage::tolvan_db::TolvanDb::setBusyTimeoutForTesting(std::chrono::milliseconds(50));
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
        if (!keepOwnTransaction) {
            m_database->release();
        }
        auto reader = std::make_unique<Poco::Data::Session>("SQLite", path);
        reader->begin();
        int objects = 0;
        *reader << "SELECT count(*) FROM sqlite_master", into(objects), sql_fundamentals::now;
        return reader;
    }

    // Commits the test's own session and opens a new one, which sees what other sessions committed
    // since (an open transaction reads one snapshot).
    void reopenDatabase()
    {
        m_database->release();
        m_database.reset();
        m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
    }

    void execute(const std::string& sql)
    {
        sql_fundamentals::WriteStatement statement(session());
        statement << sql, sql_fundamentals::now;
    }

    // Every row of the query, its columns joined by "|" ("<NULL>" for SQL NULL).
    std::vector<std::string> rows(const std::string& sql)
    {
        sql_fundamentals::ReadStatement statement(session());
        statement >> sql, sql_fundamentals::now;
        Poco::Data::RecordSet records = statement.records();
        return joinedRecordRows(records);
    }

    // The entity's own result of a store made under the session's write lock, as the session's
    // stream makes it.
    sql_fundamentals::DatabaseOperationResult storeLocked(const sql_fundamentals::Entity& entity)
    {
        const sql_fundamentals::DatabaseSessionLockGuard guard("test store", session());
        return entity.store(session()).first;
    }

    long long totalChanges() { return std::stoll(rows("SELECT total_changes();").front()); }

    // The number the query answers from what is committed, read by a connection of its own.
    static long long committedNumber(const std::string& sql)
    {
        Poco::Data::Session reader("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
        Poco::Int64 value = 0;
        reader << sql, Poco::Data::Keywords::into(value), sql_fundamentals::now;
        return value;
    }

    // An entity stored by calling its store() inside a unit of work, not through the session's
    // stream (so without the write lock, unless the caller took it): in the unit's transaction
    // alone, in a savepoint of the caller's, or in such a savepoint under the caller's lock. For
    // each, kept and undone, the store succeeds and commits nothing before its caller ends what it
    // opened, and then goes with it: kept, what `countSql(round)` counts is on disk; undone (the
    // caller's savepoint rolled back, or the unit ended without its commit), none of it is; and
    // nothing is logged about a savepoint. `entityOfRound(round)` makes the entity of each round,
    // one that finds none of its rows stored yet.
    void expectDirectStoresGoWithTheirCaller(
        const std::function<std::unique_ptr<sql_fundamentals::Entity>(int)>& entityOfRound,
        const std::function<std::string(int)>& countSql)
    {
        enum class Caller { Unit, Savepoint, SavepointUnderLock };
        const std::vector<std::pair<Caller, const char*>> callers{
            {Caller::Unit, "in the unit's transaction"},
            {Caller::Savepoint, "in the caller's savepoint"},
            {Caller::SavepointUnderLock, "in the caller's savepoint under its lock"}};
        int round = 0;
        for (const auto& [caller, callerName] : callers) {
            for (const bool keep : {true, false}) {
                ++round;
                SCOPED_TRACE(std::string(callerName) + (keep ? ", kept" : ", undone"));
                reopenDatabase();
                const auto entity = entityOfRound(round);
                const std::string sql = countSql(round);
                const long long before = committedNumber(sql);
                const service_library::LogCapture capture;
                try {
                    std::optional<sql_fundamentals::DatabaseSessionLockGuard> lock;
                    if (caller == Caller::SavepointUnderLock) {
                        lock.emplace("test caller's lock", session());
                    }
                    std::optional<sql_fundamentals::internals::Savepoint> group;
                    if (caller != Caller::Unit) {
                        group.emplace(session(), "callers_group");
                    }
                    const auto result = entity->store(session()).first;
                    EXPECT_TRUE(sql_fundamentals::isSuccess(result)) << static_cast<int>(result);
                    EXPECT_EQ(committedNumber(sql), before) << "committed before its caller ended what it opened";
                    if (group && keep) {
                        group->release();
                    }
                    group.reset();
                    if (lock) {
                        lock->release();
                    }
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "threw: " << error.what();
                }
                if (keep) {
                    m_database->release();
                    EXPECT_GT(committedNumber(sql), before);
                } else {
                    m_database.reset();
                    EXPECT_EQ(committedNumber(sql), before);
                    m_database = std::make_unique<product_storage::tolvan_db::TolvanDb>("test");
                }
                EXPECT_FALSE(capture.contains("savepoint")) << testing::PrintToString(capture.lines());
            }
        }
    }

    test_support::TemporaryDirectory m_folder;
    std::unique_ptr<product_storage::tolvan_db::TolvanDb> m_database;
};

// A main database in a storage folder of its own, for fixtures of another base; the storage
// folder stays pointed at it after it goes.
struct MainDatabaseFolder {
    MainDatabaseFolder() { MainDatabaseTest::prepareMainDatabase(folder.string()); }

    TemporaryDirectory folder;
};

}  // namespace tolvan::test_support
