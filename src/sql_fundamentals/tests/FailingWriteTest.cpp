#include "DatabaseTestSupport.h"

#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Exception.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;

// Runs `child` in a forked process and returns its exit code; the child never returns.
int runInChild(const std::function<int()>& child)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = child();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when storing the note fails with the storing error and leaves the next writer free.
int storeFailsAndFreesTheLock(DatabaseSession& session, const Note& note, const std::string& path)
{
    try {
        session << note;
        return 1;
    } catch (const GeneralDatabaseError& error) {
        if (error.message() != "Unexpected DB error while storing " + noteType + ".") {
            return 2;
        }
    }
    if (session.isWriteLocked() || note.changes() != 0) {
        return 3;
    }
    // A lock left held would block here for good; the test's time-out would tell.
    DatabaseSession next("next", path, 0ms);
    next.lockWrite();
    next.unlockWrite();
    return 0;
}

using FailingWriteTest = DatabaseTest;

TEST_F(FailingWriteTest, StoreOnAReadOnlyFileReachesTheCallerAndFreesTheLock)
{
    std::filesystem::permissions(m_folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(m_path, std::filesystem::perms(0444));
    const int code = runInChild([&] {
        // Root writes to any file: the child drops to an unprivileged user first.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            return 10;
        }
        DatabaseSession session("readonly", m_path, 0ms);
        return storeFailsAndFreesTheLock(session, Note(1, "one"), m_path);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(countNotes(), 0);
}

TEST_F(FailingWriteTest, CommitOnAFullFileSystemReachesTheCallerAndLeavesTheFileUsable)
{
    const int code = runInChild([&] {
        // Writes beyond this size fail as on a full disk: the journal of the two existing pages
        // fits, the grown database does not, so the failure comes from the commit.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 10;
        }
        DatabaseSession session("full", m_path, 0ms);
        session.begin();
        return storeFailsAndFreesTheLock(session, Note(1, std::string(300000, 'x')), m_path);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(countNotes(), 0);
    m_database << Note(2, "after");
    EXPECT_EQ(countNotes(), 1);
    std::string integrity;
    m_session << "PRAGMA integrity_check", into(integrity), tolvan::sql_fundamentals::now;
    EXPECT_EQ(integrity, "ok");
}

// Another connection in the middle of a query: its shared lock lets writers prepare their changes
// but keeps every commit waiting.
class FailingWriteHeldReader {
public:
    explicit FailingWriteHeldReader(const std::string& path)
    {
        sqlite3_open_v2(path.c_str(), &m_database, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(m_database, "SELECT id FROM notes", -1, &m_statement, nullptr);
        m_holding = sqlite3_step(m_statement) == SQLITE_ROW;
    }
    ~FailingWriteHeldReader()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_database);
    }
    FailingWriteHeldReader(const FailingWriteHeldReader&) = delete;
    FailingWriteHeldReader& operator=(const FailingWriteHeldReader&) = delete;

    bool holding() const { return m_holding; }

private:
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_holding = false;
};

bool failingWriteInTransaction(DatabaseSession& session)
{
    return sqlite3_get_autocommit(Poco::Data::SQLite::Utility::dbHandle(session)) == 0;
}

TEST_F(FailingWriteTest, ASavepointThatCannotCommitOrRollBackLeavesNoTransactionOpen)
{
    m_database << Note(1, "one") << Note(2, "two");
    DatabaseSession session("savepoint", m_path, 0ms);
    session.lockWrite();
    {
        FailingWriteHeldReader reader(m_path);
        ASSERT_TRUE(reader.holding());
        internals::Savepoint savepoint(session, "held_release");
        exec(session, "INSERT INTO notes(id, text) VALUES(10, 'lost')");
        EXPECT_THROW(savepoint.release(), Poco::Exception);
        EXPECT_FALSE(failingWriteInTransaction(session));
    }
    {
        // Rolling back to the savepoint works, but its release is the commit that the reader
        // blocks; the destructor has no caller to tell.
        FailingWriteHeldReader reader(m_path);
        ASSERT_TRUE(reader.holding());
        internals::Savepoint savepoint(session, "held_rollback");
        exec(session, "INSERT INTO notes(id, text) VALUES(11, 'lost')");
    }
    EXPECT_FALSE(failingWriteInTransaction(session));
    session.unlockWrite();

    // A later write of the session reaches the file.
    session << Note(3, "three");
    EXPECT_EQ(countNotes(), 3);
    EXPECT_EQ(countNotes("id >= 10"), 0);
}

TEST_F(FailingWriteTest, ASavepointInsideATransactionLeavesThatTransactionToItsOwner)
{
    m_database << Note(1, "one") << Note(2, "two");
    DatabaseSession session("nested", m_path, 0ms);
    session.begin();
    session.lockWrite();
    exec(session, "INSERT INTO notes(id, text) VALUES(5, 'kept')");
    {
        FailingWriteHeldReader reader(m_path);
        internals::Savepoint savepoint(session, "inner");
        exec(session, "INSERT INTO notes(id, text) VALUES(6, 'undone')");
    }
    EXPECT_TRUE(failingWriteInTransaction(session));
    session.unlockWrite();
    session.commit();
    EXPECT_EQ(countNotes("id = 5"), 1);
    EXPECT_EQ(countNotes("id = 6"), 0);
}

// A group that begins a transaction's writes is that transaction: it undoes them all, or keeps them
// for the owner's commit, with groups nested in it, and leaves the transaction open; one that comes
// after a write of the owner is a savepoint that keeps the owner's write.
TEST_F(FailingWriteTest, AGroupOfAnUnwrittenTransactionIsThatTransaction)
{
    struct Case {
        const char* name;
        bool ownerWritesFirst;
        bool released;
        int keptOwner;
        int keptGroup;
    };
    for (const Case& test : {Case{"undone", false, false, 0, 0}, Case{"kept", false, true, 0, 2},
                             Case{"after the owner's write, undone", true, false, 1, 0},
                             Case{"after the owner's write, kept", true, true, 1, 2}}) {
        SCOPED_TRACE(test.name);
        exec(m_database, "DELETE FROM notes");
        DatabaseSession session("group", m_path, 0ms);
        session.begin();
        session.lockWrite();
        if (test.ownerWritesFirst) {
            exec(session, "INSERT INTO notes(id, text) VALUES(5, 'owner')");
        }
        {
            internals::Savepoint group(session, "rows_group", internals::Savepoint::Scope::TransactionWhenUnwritten);
            exec(session, "INSERT INTO notes(id, text) VALUES(20, 'group')");
            {
                internals::Savepoint nested(session, "nested_rows");
                exec(session, "INSERT INTO notes(id, text) VALUES(21, 'nested')");
                nested.release();
            }
            if (test.released) {
                group.release();
            }
        }
        EXPECT_TRUE(failingWriteInTransaction(session));
        exec(session, "INSERT INTO notes(id, text) VALUES(30, 'after')");
        session.unlockWrite();
        session.commit();
        EXPECT_EQ(countNotes("id = 5"), test.keptOwner);
        EXPECT_EQ(countNotes("id IN (20, 21)"), test.keptGroup);
        EXPECT_EQ(countNotes("id = 30"), 1);
    }
}

}  // namespace
