#include "DatabaseTestSupport.h"

#include "sql_fundamentals/DatabaseErrors.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using testing::HasSubstr;
using testing::Not;

class DatabaseFailureTextTest : public DatabaseTest {
protected:
    // The text of what the statement threw, read with the connection or without it.
    std::string failureText(const std::string& sql, bool withConnection)
    {
        try {
            exec(m_database, sql);
        } catch (const std::exception& error) {
            return databaseFailureText(error, withConnection ? m_database.handle() : nullptr);
        }
        ADD_FAILURE() << "no failure";
        return {};
    }
};

// A write that finds no room names the full disk whether the connection is known or not; other
// failures keep the library's words beside the exception's name and say nothing of a disk.
TEST_F(DatabaseFailureTextTest, AFullDiskIsNamedAndOtherFailuresKeepTheLibrarysWords)
{
    // The file may grow by no page: the write fails as on a full disk, with SQLite's own result.
    exec(m_database, "PRAGMA max_page_count = 2");
    const std::string bigRow = "INSERT INTO notes(id, text) VALUES(1, hex(zeroblob(100000)))";
    struct Row {
        const char* what;
        std::string sql;
        bool withConnection;
        std::vector<std::string> said;
        bool full;
    };
    const std::vector<Row> rows{
        {"no room, with the connection", bigRow, true, {"database or disk is full"}, true},
        {"no room, without it", bigRow, false, {"database or disk is full"}, true},
        {"a broken statement", "INSERT INTO nowhere VALUES(1)", true, {"no such table: nowhere"}, false},
        {"a constraint", "INSERT INTO notes(id, text) VALUES(NULL, 'a'), (1, 'b'), (1, 'c')", true, {"UNIQUE"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string text = failureText(row.sql, row.withConnection);
        for (const std::string& words : row.said) {
            EXPECT_THAT(text, HasSubstr(words));
        }
        if (row.full) {
            EXPECT_THAT(text, HasSubstr("the disk is full (No space left on device)"));
        } else {
            EXPECT_THAT(text, Not(HasSubstr("disk is full")));
        }
    }
}

}  // namespace
