// What the database layer relies on in Poco 1.11's SQLite connector.
#include "test_support/TemporaryDirectory.h"

#include <Poco/Data/LOB.h>
#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Nullable.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Poco::Data::Keywords;

// The member order carries the set-up: the path is built from the folder and the session is opened
// on that path. Destruction runs in reverse, so the session closes its file before the folder
// object goes.
class PocoSqliteBehaviourTest : public testing::Test {
protected:
    // Poco can only open a session for the key "SQLite" once its connector is registered. This
    // runs before the first fixture object is built, and so before m_session opens.
    static void SetUpTestSuite() { Poco::Data::SQLite::Connector::registerConnector(); }

    tolvan::test_support::TemporaryDirectory m_folder;
    std::string m_path = (m_folder / "poco.db").string();
    Poco::Data::Session m_session{"SQLite", m_path};
};

TEST_F(PocoSqliteBehaviourTest, SeveralStatementsInOneTextTakePositionalBindingsInOrder)
{
    m_session << "CREATE TABLE t(a INTEGER, b TEXT); CREATE TABLE u(c INTEGER)", Poco::Data::Keywords::now;
    int first = 1;
    std::string second = "one";
    int third = 3;
    // The placeholders are numbered across both statements: the INSERT into t takes 1 and "one",
    // the INSERT into u takes 3. `use` keeps a reference to its argument, which is why the values
    // are named variables that live until the statement has run.
    m_session << "INSERT INTO t VALUES(?, ?); INSERT INTO u VALUES(?)", use(first), use(second), use(third),
        Poco::Data::Keywords::now;

    int a = 0;
    std::string b;
    int c = 0;
    m_session << "SELECT a, b FROM t", into(a), into(b), Poco::Data::Keywords::now;
    m_session << "SELECT c FROM u", into(c), Poco::Data::Keywords::now;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "one");
    EXPECT_EQ(c, 3);
}

TEST_F(PocoSqliteBehaviourTest, NullNullableBindsSqlNullAndReadsAsEmptyValue)
{
    m_session << "CREATE TABLE t(a INTEGER, b TEXT)", Poco::Data::Keywords::now;
    Poco::Nullable<int> noNumber;
    Poco::Nullable<std::string> noText;
    // `bind` copies its argument, unlike `use`, so it also accepts constants and temporaries.
    m_session << "INSERT INTO t VALUES(?, ?)", bind(noNumber), bind(noText), Poco::Data::Keywords::now;

    int nulls = 0;
    // The count is 1 only if both columns hold SQL NULL; a 0 or an empty text in either would make
    // it 0.
    m_session << "SELECT count(*) FROM t WHERE a IS NULL AND b IS NULL", into(nulls), Poco::Data::Keywords::now;
    EXPECT_EQ(nulls, 1);

    Poco::Data::Statement select(m_session);
    select << "SELECT a, b FROM t", Poco::Data::Keywords::now;
    Poco::Data::RecordSet records(select);
    ASSERT_EQ(records.rowCount(), 1U);
    EXPECT_TRUE(records.row(0)["a"].isEmpty());
    EXPECT_TRUE(records.row(0)["b"].isEmpty());
}

TEST_F(PocoSqliteBehaviourTest, BlobBindingKeepsEveryByte)
{
    m_session << "CREATE TABLE t(data BLOB)", Poco::Data::Keywords::now;
    // The zero bytes at both ends would be lost if the length came from a terminator, and 0x80 and
    // 0xff lie outside ASCII.
    const std::vector<unsigned char> bytes{0, 1, 0x7f, 0x80, 0xff, 0};
    const Poco::Data::BLOB blob(bytes);
    m_session << "INSERT INTO t VALUES(?)", bind(blob), Poco::Data::Keywords::now;

    Poco::Data::BLOB read;
    m_session << "SELECT data FROM t", into(read), Poco::Data::Keywords::now;
    EXPECT_EQ(read.content(), bytes);
    std::string type;
    // A BLOB column converts nothing on the way in, so typeof shows the storage class Poco really
    // bound; text would be reported as "text".
    m_session << "SELECT typeof(data) FROM t", into(type), Poco::Data::Keywords::now;
    EXPECT_EQ(type, "blob");
}

TEST_F(PocoSqliteBehaviourTest, DbHandleTakesABusyHandlerThatReplacesThePocoTimeout)
{
    m_session << "CREATE TABLE t(a INTEGER)", Poco::Data::Keywords::now;
    Poco::Data::Session holder("SQLite", m_path);
    // The second connection now holds the file's exclusive lock, so a write through m_session
    // finds the database busy.
    holder << "BEGIN EXCLUSIVE", Poco::Data::Keywords::now;

    sqlite3* handle = Poco::Data::SQLite::Utility::dbHandle(m_session);
    ASSERT_NE(handle, nullptr);
    std::vector<int> calls;
    // Having no captures, the lambda converts to the C function pointer SQLite wants, and the
    // vector reaches it through the context pointer. SQLite passes the number of earlier calls for
    // the same lock: 0 and 1 return 1, meaning try again, and 2 returns 0, meaning give up. That
    // makes three calls.
    auto handler = [](void* context, int tries) -> int {
        static_cast<std::vector<int>*>(context)->push_back(tries);
        return tries < 2 ? 1 : 0;
    };
    // A connection has one busy handler at a time, so this call displaces the one behind the
    // timeout.
    ASSERT_EQ(sqlite3_busy_handler(handle, handler, &calls), SQLITE_OK);

    // The inner parentheses keep the comma expression together as one macro argument.
    EXPECT_THROW((m_session << "INSERT INTO t VALUES(1)", Poco::Data::Keywords::now),
                 Poco::Data::SQLite::DBLockedException);
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));

    holder << "COMMIT", Poco::Data::Keywords::now;
    m_session << "INSERT INTO t VALUES(1)", Poco::Data::Keywords::now;
    // With the lock gone the insert succeeds at once, so the handler is not called a fourth time.
    EXPECT_EQ(calls.size(), 3U);
}

// Poco binds and extracts its own 64-bit types only, which are `long` and `unsigned long` here:
// `long long` and `unsigned long long` values must go through them.
static_assert(std::is_same_v<Poco::Int64, long> && std::is_same_v<Poco::UInt64, unsigned long>);

TEST_F(PocoSqliteBehaviourTest, UnsignedSixtyFourBitValuesAreStoredReinterpretedAsSigned)
{
    m_session << "CREATE TABLE t(a INTEGER)", Poco::Data::Keywords::now;
    // This is 2 to the power 63, one more than the largest signed value. Its bit pattern, read as
    // signed, is the smallest one.
    const Poco::UInt64 large = 9223372036854775808UL;
    m_session << "INSERT INTO t VALUES(?)", bind(large), Poco::Data::Keywords::now;
    Poco::Int64 stored = 0;
    m_session << "SELECT a FROM t", into(stored), Poco::Data::Keywords::now;
    EXPECT_EQ(stored, std::numeric_limits<Poco::Int64>::min());
}

TEST_F(PocoSqliteBehaviourTest, CopiesShareOneConnectionAndItsTransaction)
{
    Poco::Data::Session copy(m_session);
    EXPECT_EQ(Poco::Data::SQLite::Utility::dbHandle(copy), Poco::Data::SQLite::Utility::dbHandle(m_session));
    m_session.begin();
    EXPECT_TRUE(copy.isTransaction());
    m_session.commit();
    EXPECT_FALSE(copy.isTransaction());
    EXPECT_EQ(m_session.uri(), "sqlite:///" + m_path);
}

TEST_F(PocoSqliteBehaviourTest, BusyCommitKeepsTheTransactionOpenInSqliteAndInPoco)
{
    m_session << "CREATE TABLE t(a INTEGER)", Poco::Data::Keywords::now;
    m_session << "INSERT INTO t VALUES(1)", Poco::Data::Keywords::now;
    Poco::Data::Session reader("SQLite", m_path);
    // A timeout of zero removes the busy handler, so the commit below fails immediately instead of
    // waiting for the reader.
    sqlite3_busy_timeout(Poco::Data::SQLite::Utility::dbHandle(m_session), 0);
    reader.begin();
    int count = 0;
    reader << "SELECT count(*) FROM t", into(count),
        Poco::Data::Keywords::now;  // holds a shared lock until its transaction ends

    m_session.begin();
    // The insert itself can run beside a reader; it is the commit that needs the file to itself.
    m_session << "INSERT INTO t VALUES(2)", Poco::Data::Keywords::now;
    EXPECT_THROW(m_session.commit(), Poco::Data::SQLite::DBLockedException);
    EXPECT_TRUE(m_session.isTransaction());
    // Zero means that SQLite is still inside a transaction, which confirms that Poco's own flag
    // agrees with the connection.
    EXPECT_EQ(sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(m_session)), 0);

    m_session.rollback();
    EXPECT_FALSE(m_session.isTransaction());
    reader.commit();
}

}  // namespace
