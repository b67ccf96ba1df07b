#include "DatabaseTestSupport.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/internals/BusyHandler.h"

#include <Poco/Data/SQLite/SQLiteException.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using testing::HasSubstr;
using tolvan::service_library::LogCapture;

using SessionTest = DatabaseTest;

std::vector<std::string> namesOn(const std::string& key)
{
    std::vector<std::string> names;
    const auto sessions = DatabaseSession::runningSessions();
    const auto [first, last] = sessions.equal_range(key);
    for (auto it = first; it != last; ++it) {
        names.push_back(it->second);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SessionTest, FileThatCannotBeOpenedIsAGeneralDatabaseError)
{
    const std::string path = (m_folder / "missing" / "x.db").string();
    try {
        DatabaseSession session("broken", path, 0ms);
        FAIL() << "no exception";
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), "Failed to connect to database '" + path + "' for 'broken'.");
        EXPECT_EQ(error.rootTypes().size(), 1U);
    }
    EXPECT_TRUE(namesOn("sqlite:///" + path).empty());
}

TEST_F(SessionTest, RegistryHasOneEntryPerLiveSessionAndCopy)
{
    const std::string key = m_database.uri();
    EXPECT_EQ(key, "sqlite:///" + m_path);
    EXPECT_EQ(namesOn(key), (std::vector<std::string>{"main"}));
    {
        DatabaseSession sameName("main", m_path, 0ms);
        const DatabaseSession copy(sameName);
        EXPECT_EQ(copy.name(), "main");
        EXPECT_EQ(namesOn(key), (std::vector<std::string>{"main", "main", "main"}));
    }
    EXPECT_EQ(namesOn(key), (std::vector<std::string>{"main"}));

    const std::string otherPath = (m_folder / "other.db").string();
    DatabaseSession other("other", otherPath, 0ms);
    DatabaseSession assigned("assigned", m_path, 0ms);
    assigned = other;
    EXPECT_EQ(assigned.name(), "other");
    EXPECT_EQ(namesOn(key), (std::vector<std::string>{"main"}));
    EXPECT_EQ(namesOn(other.uri()), (std::vector<std::string>{"other", "other"}));
    const DatabaseSession& same = assigned;
    assigned = same;
    EXPECT_EQ(namesOn(other.uri()), (std::vector<std::string>{"other", "other"}));
}

TEST_F(SessionTest, RecordedFailureIsLoggedWhenNotConsumed)
{
    struct Row {
        bool consume;
        std::size_t errorLines;
    };
    for (const Row row : {Row{false, 1}, Row{true, 0}}) {
        const LogCapture capture;
        {
            DatabaseSession session("failing", m_path, 0ms);
            Note missing(7);
            session >> noThrowMissingEntity >> missing;
            EXPECT_FALSE(session);
            EXPECT_EQ(session.errorType(), DatabaseOperationResult::MissingEntity);
            if (row.consume) {
                session.reset();
                EXPECT_TRUE(session);
                EXPECT_EQ(session.errorMessage(), "");
            }
        }
        EXPECT_EQ(capture.count("Tolvan DB session 'failing' is being destroyed without consuming the error: "
                                "MissingEntity (Note 7 is not stored.)."),
                  row.errorLines);
    }
}

TEST_F(SessionTest, CopyKeepsNameErrorAndTimeoutButNotTheLock)
{
    m_database.lockWrite();
    Note missing(3);
    m_database >> noThrowMissingEntity >> missing;
    DatabaseSession copy(m_database);
    EXPECT_EQ(copy.errorType(), DatabaseOperationResult::MissingEntity);
    EXPECT_EQ(copy.errorMessage(), "Note 3 is not stored.");
    EXPECT_EQ(copy.busyRetryTimeout(), 1000ms);
    EXPECT_FALSE(copy.isWriteLocked());
    copy.reset();
    m_database.reset();
    m_database.unlockWrite();
}

void sessionTestInsertNote(DatabaseSession& session, int id)
{
    WriteStatement statement(session);
    statement << "INSERT INTO notes(id, text) VALUES(?, ?)", bind(id), bind(std::string("note")),
        tolvan::sql_fundamentals::now;
}

// Writes of one text reuse the statement the session prepared for it: each runs with its own
// values, failures are the library's as before, and a change of the table is followed.
TEST_F(SessionTest, RepeatedWritesOfOneTextStayCorrect)
{
    for (int id = 1; id <= 3; ++id) {
        sessionTestInsertNote(m_database, id);
    }
    EXPECT_EQ(countNotes(), 3);
    EXPECT_THROW(sessionTestInsertNote(m_database, 2), Poco::Data::SQLite::ConstraintViolationException);
    sessionTestInsertNote(m_database, 4);
    EXPECT_EQ(countNotes(), 4);

    exec(m_session, "DROP TABLE notes");
    exec(m_session, "CREATE TABLE notes(extra TEXT, id INTEGER PRIMARY KEY, text TEXT)");
    sessionTestInsertNote(m_database, 5);
    EXPECT_EQ(countNotes(), 1);

    // A copy has statements of its own; both keep working when the other goes.
    {
        DatabaseSession copy(m_database);
        sessionTestInsertNote(copy, 6);
    }
    sessionTestInsertNote(m_database, 7);
    EXPECT_EQ(countNotes("id IN (5, 6, 7)"), 3);
}

// Each run of a prepared text binds its own values (a short text after a long one), and
// statements that extract rows take the general path with every binding given before or after.
TEST_F(SessionTest, PreparedRunsBindTheirOwnValuesAndReadsKeepTheirBindings)
{
    const auto insert = [this](int id, const std::string& text) {
        WriteStatement statement(m_database);
        statement << "INSERT INTO notes(id, text) VALUES(?, ?)", bind(id), bind(text), tolvan::sql_fundamentals::now;
    };
    insert(10, std::string(300, 'x'));
    insert(11, "y");
    {
        WriteStatement statement(m_database);
        statement << "INSERT INTO notes(id) VALUES(?)", bind(12), tolvan::sql_fundamentals::now;
    }

    std::string text;
    ReadStatement byId(m_database);
    byId >> "SELECT text FROM notes WHERE id = ?", bind(11), into(text), tolvan::sql_fundamentals::now;
    EXPECT_EQ(text, "y");

    int id = 0;
    ReadStatement byText(m_database);
    byText >> "SELECT id FROM notes WHERE text = ?", into(id), bind(std::string(300, 'x')),
        tolvan::sql_fundamentals::now;
    EXPECT_EQ(id, 10);

    ReadStatement rows(m_database);
    rows >> "SELECT id, text FROM notes WHERE id >= ? ORDER BY id", bind(10), tolvan::sql_fundamentals::now;
    auto records = rows.records();
    ASSERT_EQ(records.rowCount(), 3U);
    EXPECT_EQ(records.value(1, 1).convert<std::string>(), "y");
    EXPECT_TRUE(records.isNull(1, 2));
}

// Prepared texts bind their values without a copy: each run reads the values of its own statement,
// which go when it goes, also when two texts take turns and when a run fails on the way.
TEST_F(SessionTest, PreparedRunsReadTheValuesOfTheirOwnStatement)
{
    exec(m_session, "CREATE TABLE tags(id INTEGER PRIMARY KEY, tag TEXT)");
    const auto insert = [this](const char* table, int id, const std::string& text) {
        WriteStatement statement(m_database);
        statement << (std::string("INSERT INTO ") + table + "(id, " + (table[0] == 'n' ? "text" : "tag") +
                      ") VALUES(?, ?)"),
            bind(id), bind(std::string(text)), tolvan::sql_fundamentals::now;
    };
    const std::string longText(1000, 'l');
    const std::string withNul("a\0b", 3);
    for (int id = 1; id <= 4; ++id) {
        insert("notes", id, id % 2 == 0 ? longText : "short " + std::to_string(id));
        insert("tags", id, id == 3 ? withNul : "tag " + std::to_string(id));
    }
    std::string shared = "first";
    {
        WriteStatement statement(m_database);
        statement << "UPDATE notes SET text = ? WHERE id = ?", use(shared), bind(1), tolvan::sql_fundamentals::now;
    }
    shared = "second";
    {
        WriteStatement statement(m_database);
        statement << "UPDATE notes SET text = ? WHERE id = ?", use(shared), bind(3), tolvan::sql_fundamentals::now;
    }
    EXPECT_THROW(insert("notes", 1, std::string(50, 'x')), Poco::Data::SQLite::ConstraintViolationException);
    // The statement of the failed run stepped nothing after it: an update of no row stays so.
    {
        WriteStatement statement(m_database);
        statement << "UPDATE notes SET text = ? WHERE id = ?", bind(std::string("none")), bind(99),
            tolvan::sql_fundamentals::now;
    }

    ReadStatement rows(m_database);
    rows >> "SELECT n.id, n.text, t.tag FROM notes n JOIN tags t ON t.id = n.id ORDER BY n.id",
        tolvan::sql_fundamentals::now;
    auto records = rows.records();
    ASSERT_EQ(records.rowCount(), 4U);
    EXPECT_EQ(records.value(1, 0).convert<std::string>(), "first");
    EXPECT_EQ(records.value(1, 1).convert<std::string>(), longText);
    EXPECT_EQ(records.value(1, 2).convert<std::string>(), "second");
    EXPECT_EQ(records.value(1, 3).convert<std::string>(), longText);
    EXPECT_EQ(records.value(2, 0).convert<std::string>(), "tag 1");
    EXPECT_EQ(records.value(2, 3).convert<std::string>(), "tag 4");
    EXPECT_EQ(countNotes("text = 'none'"), 0);
    ReadStatement nul(m_database);
    int length = 0;
    nul >> "SELECT length(CAST(tag AS BLOB)) FROM tags WHERE id = 3", into(length), tolvan::sql_fundamentals::now;
    EXPECT_EQ(length, 3);

    // More texts than the session keeps compiled: it starts over, and a text it had compiled
    // before runs right again after.
    for (int id = 100; id < 400; ++id) {
        WriteStatement statement(m_database);
        statement << "INSERT INTO tags(id, tag) VALUES(" + std::to_string(id) + ", ?)", bind(std::string("many")),
            tolvan::sql_fundamentals::now;
    }
    insert("tags", 5, "after");
    insert("tags", 6, "again");
    ReadStatement many(m_database);
    int count = 0;
    many >> "SELECT count(*) FROM tags WHERE tag = 'many' OR (id >= 5 AND id <= 6 AND tag IN ('after', 'again'))",
        into(count), tolvan::sql_fundamentals::now;
    EXPECT_EQ(count, 302);
}

// A closed session has no connection: its statements fail as the library's do, instead of running
// on a connection that is gone, whether it was closed directly or through its Poco base.
TEST_F(SessionTest, ClosedSessionHasNoHandleAndItsStatementsFail)
{
    EXPECT_NE(m_database.handle(), nullptr);
    sessionTestInsertNote(m_database, 1);
    {
        DatabaseSession copy(m_database);
        EXPECT_EQ(copy.handle(), m_database.handle());
        static_cast<Poco::Data::Session&>(copy).close();
        EXPECT_EQ(copy.handle(), nullptr);
        EXPECT_EQ(m_database.handle(), nullptr);
    }
    EXPECT_THROW(sessionTestInsertNote(m_database, 2), Poco::Exception);
    m_database.open();
    EXPECT_NE(m_database.handle(), nullptr);
    sessionTestInsertNote(m_database, 3);
    EXPECT_EQ(countNotes("id = 3"), 1);
    m_database.close();
    EXPECT_EQ(m_database.handle(), nullptr);
    m_database.reconnect();
    EXPECT_NE(m_database.handle(), nullptr);
    sessionTestInsertNote(m_database, 4);
    EXPECT_EQ(countNotes("id = 4"), 1);
}

// A text written in pieces, short or longer than most, and more values than most statements bind
// run as one statement with every value in its place, on the prepared path and the general one.
TEST_F(SessionTest, TextsInPiecesAndManyValuesRunWhole)
{
    exec(m_session, "CREATE TABLE wide(a, b, c, d, e, f, g, h, i, j)");
    const std::string padding(400, ' ');
    struct Row {
        const char* name;
        std::string head;
        std::string tail;
    };
    const Row rows[] = {
        {"short", "INSERT INTO wide(a, b, c, d, e, f, g, h, i, j) ", "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
        {"long head", "INSERT INTO wide(a, b, c, d, e, f, g, h, i, j)" + padding,
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
        {"long tail", "INSERT INTO wide(a, b, c, d, e, f, g, h, i, j) ",
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)" + padding},
    };
    int first = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exec(m_session, "DELETE FROM wide");
        std::vector<int> values(10);
        for (int index = 0; index < 10; ++index) {
            values[static_cast<std::size_t>(index)] = first + index;
        }
        {
            WriteStatement statement(m_database);
            statement << row.head;
            statement << row.tail.c_str(), bind(values[0]), bind(values[1]), bind(values[2]), bind(values[3]),
                bind(values[4]), bind(values[5]), bind(values[6]), bind(values[7]), bind(values[8]), bind(values[9]),
                tolvan::sql_fundamentals::now;
        }
        ReadStatement read(m_database);
        read >> "SELECT a, b, c, d, e, f, g, h, i, j FROM wide", tolvan::sql_fundamentals::now;
        auto records = read.records();
        ASSERT_EQ(records.rowCount(), 1U);
        for (std::size_t column = 0; column < 10; ++column) {
            EXPECT_EQ(records.value(column, 0).convert<int>(), first + static_cast<int>(column)) << column;
        }
        first += 100;
    }
}

TEST(BusyPauseTest, PausesAroundTenMillisecondsUntilTheTimeoutIsUsedUp)
{
    struct Row {
        int tries;
        long long timeoutMs;
        float noise;
        std::optional<long long> pauseMs;
    };
    const Row rows[] = {
        {0, 0, 0.0F, std::nullopt},
        {0, 9, 0.0F, std::nullopt},
        {0, 10, 0.0F, 10},
        {1499, 15000, 0.0F, 10},
        {1500, 15000, 0.0F, std::nullopt},
        {3, 1000, 2.9F, 12},
        {3, 1000, -2.9F, 8},
        {3, 1000, -9.9F, 1},
        {3, 1000, -10.0F, 0},
        {3, 1000, -25.0F, 0},
        {3, 1000, 7.5F, 17},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.tries) + " of " + std::to_string(row.timeoutMs) + " ms, noise " +
                     std::to_string(row.noise));
        const auto pause = internals::busyPause(row.tries, std::chrono::milliseconds(row.timeoutMs), row.noise);
        ASSERT_EQ(pause.has_value(), row.pauseMs.has_value());
        if (pause) {
            EXPECT_EQ(pause->count(), *row.pauseMs);
        }
    }
}

class BusySessionTest : public DatabaseTest {
protected:
    // Another connection holds the file exclusively for the test's lifetime.
    BusySessionTest() { exec(m_holder, "BEGIN EXCLUSIVE"); }
    ~BusySessionTest() override { exec(m_holder, "ROLLBACK"); }

    Poco::Data::Session m_holder{"SQLite", m_path};
};

TEST_F(BusySessionTest, SessionGivesUpAfterItsTimeoutNamingEveryRunningSessionOnTheFile)
{
    struct Row {
        std::chrono::milliseconds timeout;
        std::size_t debugLines;
        std::chrono::milliseconds atLeast;
    };
    // Time-out / 10 calls sleep about 10 ms each (deviation 3 ms), call 0 and every 100th log.
    for (const Row row : {Row{5ms, 1, 0ms}, Row{200ms, 1, 120ms}, Row{1010ms, 2, 800ms}}) {
        SCOPED_TRACE(row.timeout.count());
        DatabaseSession waiting("waiting", m_path, row.timeout);
        const DatabaseSession sameFileOtherName("bystander", m_path, 0ms);
        const DatabaseSession otherPathString("unlisted", m_folder.string() + "/./test.db", 0ms);
        const LogCapture capture;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(exec(waiting, "INSERT INTO notes(id, text) VALUES(1, 'x')"),
                     Poco::Data::SQLite::DBLockedException);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, row.atLeast);
        // Each pause may run long on a busy machine; the number of calls, which the logged lines
        // show, is what ends the wait, and the length of a pause is checked in the table above.
        EXPECT_LT(elapsed, row.timeout + 60s);
        EXPECT_EQ(
            capture.count("The session 'waiting' encountered a busy connection. Currently reattempted connection "),
            row.debugLines);
        EXPECT_TRUE(capture.contains("Currently reattempted connection 0 times."));
        EXPECT_EQ(capture.contains("Currently reattempted connection 100 times."), row.debugLines == 2);
        const auto warning =
            std::string("The session 'waiting' reached the maximum number of busy connection reattempts. Running "
                        "Sessions: ");
        ASSERT_EQ(capture.count(warning), 1U);
        for (const auto& line : capture.lines()) {
            if (line.find(warning) != std::string::npos) {
                EXPECT_THAT(line, HasSubstr("'main'"));
                EXPECT_THAT(line, HasSubstr("'waiting'"));
                EXPECT_THAT(line, HasSubstr("'bystander'"));
                EXPECT_THAT(line, testing::Not(HasSubstr("'unlisted'")));
            }
        }
    }
}

// The statements of entity stores are compiled once and kept: a store blocked by another
// connection still waits one round of reattempts within its time-out, warns once, and fails with
// the error that names the other program's lock.
TEST_F(BusySessionTest, ABlockedStoreStatementWaitsOneRoundOfReattempts)
{
    for (const std::chrono::milliseconds timeout : {5ms, 200ms}) {
        SCOPED_TRACE(timeout.count());
        DatabaseSession waiting("once", m_path, timeout);
        const LogCapture capture;
        WriteStatement statement(waiting);
        const int id = 1;
        const std::string text = "x";
        EXPECT_THROW((statement << "INSERT INTO notes(id, text) VALUES(?, ?)", bind(id), bind(text),
                      tolvan::sql_fundamentals::now),
                     DatabaseLockedError);
        EXPECT_EQ(capture.count("The session 'once' encountered a busy connection. Currently reattempted connection "
                                "0 times."),
                  1U);
        EXPECT_EQ(capture.count("The session 'once' reached the maximum number of busy connection reattempts. Running "
                                "Sessions: "),
                  1U);
    }
}

}  // namespace

namespace {

TEST_F(BusySessionTest, CopyThatOutlivesTheOriginalStillWaitsUnderItsName)
{
    std::optional<DatabaseSession> original;
    original.emplace("original", m_path, 20ms);
    DatabaseSession copy(*original);
    original.reset();
    const LogCapture capture;
    EXPECT_THROW(exec(copy, "INSERT INTO notes(id, text) VALUES(1, 'x')"), Poco::Data::SQLite::DBLockedException);
    EXPECT_EQ(capture.count("The session 'original' reached the maximum number of busy connection reattempts."), 1U);
}

}  // namespace
