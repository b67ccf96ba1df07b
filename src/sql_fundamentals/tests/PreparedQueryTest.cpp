/*
 * Exercises a prepared query against three rows of edge values, reading columns both by name and
 * through handles looked up once. A query is bound, stepped until it returns false, and reset
 * before it is bound again. The last test covers the queries a session keeps by their text, where
 * a guard resets the query on leaving a scope. It asks SQLite directly whether a statement is
 * still on a row, since such a statement keeps the file open for reading.
 */
#include "DatabaseTestSupport.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <Poco/Data/SQLite/Utility.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using tolvan::sql_fundamentals::internals::PreparedQuery;

class PreparedQueryColumnTest : public DatabaseTest {
protected:
    PreparedQueryColumnTest()
    {
        exec(m_session, "CREATE TABLE p(id INTEGER, name TEXT, small INTEGER, flag INTEGER, note TEXT)");
        // The values sit on the borders the tests need: 255 and 256 around the 8-bit limit, 5 and
        // -1 as flags that are neither 0 nor 1, and notes that are NULL, filled and empty.
        exec(m_session, "INSERT INTO p VALUES(1, 'first', 255, 0, NULL), (2, '', 7, 5, 'x'), "
                        "(3, 'third', 256, -1, '')");
    }

    // The message of the GeneralDatabaseError that `read` throws.
    template <typename Read>
    static std::string preparedQueryFailure(Read&& read)
    {
        try {
            // Only GeneralDatabaseError is turned into text; an exception of another type passes
            // through and fails the test.
            read();
        } catch (const GeneralDatabaseError& error) {
            return error.message();
        }
        // Returned as ordinary text, so a read that wrongly succeeds shows up as a mismatch in the
        // caller's comparison.
        return "no exception";
    }
};

TEST_F(PreparedQueryColumnTest, ColumnsLookedUpOnceReadEveryRowAsReadsByName)
{
    PreparedQuery query(m_database, "SELECT * FROM p WHERE id >= ? ORDER BY id");
    // The handles are taken before the first step, so looking a column up needs no current row.
    const PreparedQuery::Column id = query.column("id");
    const PreparedQuery::Column name = query.column("name");
    const PreparedQuery::Column flag = query.column("flag");
    const PreparedQuery::Column note = query.column("note");
    query.bind(1, std::uint64_t{1});

    struct Read {
        std::uint64_t id;
        std::string name;
        bool flag;
        bool noteIsNull;
    };
    std::vector<Read> rows;
    while (query.step()) {
        EXPECT_EQ(query.readUInt64(id), query.readUInt64("id"));
        EXPECT_EQ(query.readText(name), query.readText("name"));
        EXPECT_EQ(query.readTextView(name), query.readText("name"));
        // The view is copied into a string because SQLite's column text lasts only until the
        // statement is stepped or reset.
        rows.push_back(
            {query.readUInt64(id), std::string(query.readTextView(name)), query.readBool(flag), query.isNull(note)});
    }
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].id, 1U);
    EXPECT_EQ(rows[0].name, "first");
    EXPECT_FALSE(rows[0].flag);
    EXPECT_TRUE(rows[0].noteIsNull);
    EXPECT_EQ(rows[1].name, "");
    // Any non-zero number reads as true: 5 here and -1 in the third row.
    EXPECT_TRUE(rows[1].flag);
    // An empty text is a value, so it does not count as NULL.
    EXPECT_FALSE(rows[1].noteIsNull);
    EXPECT_TRUE(rows[2].flag);
    EXPECT_FALSE(rows[2].noteIsNull);

    // A column found before serves the statement's next run too.
    query.reset().bind(1, std::uint64_t{3});
    // With 3 bound, `id >= 3` leaves one row, so the second step below returns false.
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.readTextView(name), "third");
    EXPECT_EQ(query.readTextView(note), "");
    EXPECT_FALSE(query.step());
}

TEST_F(PreparedQueryColumnTest, ReadsOfLookedUpColumnsNameTheColumnTheyFailOn)
{
    PreparedQuery query(m_database, "SELECT * FROM p ORDER BY id");
    // An unknown name already fails at the lookup, before any step, with the same wording as a
    // failed read.
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.column("missing"); }), "Reading from column 'missing' failed.");
    const PreparedQuery::Column name = query.column("name");
    const PreparedQuery::Column small = query.column("small");
    const PreparedQuery::Column flag = query.column("flag");
    const PreparedQuery::Column note = query.column("note");

    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.readUInt8(small), 255U);
    // NULL is refused by the text and number readers instead of becoming "" or 0, so a caller with
    // a nullable column must ask isNull first.
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readTextView(note); }), "Reading from column 'note' failed.");
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readText(note); }), "Reading from column 'note' failed.");
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readUInt64(note); }), "Reading from column 'note' failed.");
    // SQLite's own conversion would turn the text 'first' into 0; the query refuses it instead.
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readUInt32(name); }), "Reading from column 'name' failed.");

    // Two steps pass over the second row and stop on the third, which holds 256 and -1.
    ASSERT_TRUE(query.step());
    ASSERT_TRUE(query.step());
    // 256 is one too large for 8 bits, so it is refused and not cut down to 0; the 32-bit read
    // below accepts it.
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readUInt8(small); }), "Reading from column 'small' failed.");
    EXPECT_EQ(query.readUInt32(small), 256U);
    // A negative number is refused for an unsigned read, though the same -1 is a valid true for
    // readBool.
    EXPECT_EQ(preparedQueryFailure([&] { (void)query.readUInt64(flag); }), "Reading from column 'flag' failed.");
    EXPECT_TRUE(query.readBool(flag));
}

// True while some statement of the session's connection is part way through its rows, and so
// holds the file's read open.
bool sessionHasStatementOnARow(DatabaseSession& session)
{
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(session);
    // Passing a null statement yields the connection's first one, and passing a statement yields
    // the next, until null ends the walk.
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection, nullptr); statement != nullptr;
         statement = sqlite3_next_stmt(connection, statement)) {
        // Non-zero means that the statement has been stepped but has neither run to its end nor
        // been reset.
        if (sqlite3_stmt_busy(statement) != 0) {
            return true;
        }
    }
    return false;
}

TEST_F(PreparedQueryColumnTest, SessionKeepsOneQueryPerTextHandedOutResetAndReleasedByTheGuard)
{
    const std::string sql = "SELECT name FROM p WHERE id >= ? ORDER BY id";
    PreparedQuery& first = m_database.preparedQuery(sql);
    {
        // The scope ends while the query is on its first row, so the reset seen after the brace
        // comes from this guard.
        const internals::QueryResetGuard done(first);
        first.bind(1, std::uint64_t{1});
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.readText("name"), "first");
        EXPECT_TRUE(sessionHasStatementOnARow(m_database));
    }
    EXPECT_FALSE(sessionHasStatementOnARow(m_database));

    // The same text is the same compiled query, and it starts from its first row with no values.
    PreparedQuery& again = m_database.preparedQuery(sql);
    EXPECT_EQ(&again, &first);
    // A placeholder without a value is NULL, and `id >= NULL` matches no row. Had the earlier 1
    // stayed bound, this step would have found 'first'.
    EXPECT_FALSE(again.step());
    again.reset().bind(1, std::uint64_t{3});
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.readText("name"), "third");
    // No guard is active here, so the query is taken off its row by hand.
    again.reset();
    EXPECT_NE(&m_database.preparedQuery("SELECT id FROM p"), &first);

    // A read that fails part way leaves no statement on a row either.
    EXPECT_EQ(preparedQueryFailure([&] {
                  PreparedQuery& query = m_database.preparedQuery("SELECT note FROM p ORDER BY id");
                  // The first note is NULL, so readText throws, and the guard resets the query
                  // while the exception leaves the lambda.
                  const internals::QueryResetGuard done(query);
                  ASSERT_TRUE(query.step());
                  (void)query.readText("note");
              }),
              "Reading from column 'note' failed.");
    EXPECT_FALSE(sessionHasStatementOnARow(m_database));

    // A copy of the session compiles its own.
    DatabaseSession copy(m_database);
    EXPECT_NE(&copy.preparedQuery(sql), &first);
}

}  // namespace
