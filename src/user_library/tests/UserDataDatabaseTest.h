#pragma once

#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/Entity.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>

#include <string>
#include <vector>

namespace tolvan::user_library::testing_support {

// A real main database whose rows the tests read back through a second connection, after the
// test's own session committed, so that only what reached the file counts.
class UserDataDatabaseTest : public test_support::MainDatabaseTest {
protected:
    // Every row of the query on another connection, its columns joined by "|".
    std::vector<std::string> committedRows(const std::string& sql)
    {
        m_database->release();
        std::vector<std::string> result;
        {
            Poco::Data::Session reader("SQLite", product_storage::tolvan_db::tolvanDatabasePathFileName());
            Poco::Data::Statement statement(reader);
            statement << sql, Poco::Data::Keywords::now;
            Poco::Data::RecordSet records(statement);
            result = test_support::joinedRecordRows(records);
        }
        m_database->reacquire();
        return result;
    }

    // The entity's own outcome of a store under the session's write lock.
    sql_fundamentals::DatabaseOperationOutcome storeOutcome(const sql_fundamentals::Entity& entity)
    {
        const sql_fundamentals::DatabaseSessionLockGuard guard("test store", session());
        return entity.store(session());
    }
};

}  // namespace tolvan::user_library::testing_support
