/*
 * Checks that the change announcement of a stored note runs only if the note's write was
 * committed. Each case stores ToldNotes inside savepoints or a caller's transaction, then
 * releases, rolls back or commits, and the ids that reach m_told must match its list in content
 * and order. Commits are made to fail in three ways: a foreign read lock, a deferred foreign key
 * and a limit on file size. The cases share one database, so the loop empties the tables and
 * m_told before each of them.
 */
#include "DatabaseTestSupport.h"

#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using internals::Savepoint;

// A note whose announcement records its id.
class ToldNote : public Note {
public:
    ToldNote(int id, std::vector<int>& told) : Note(id, "text"), m_told(told) {}

    std::function<void()> changeAnnouncement() const override
    {
        // Captures the id by value and the vector by reference, but not the note: store() passes a
        // temporary, which may be gone when the announcement runs. The vector has to outlive it.
        return [&told = m_told, id = id()] { told.push_back(id); };
    }

private:
    std::vector<int>& m_told;
};

// Another program's connection on the file, with a read transaction open: it holds the file's
// shared lock, which keeps a commit of the rollback journal from writing the file.
class ForeignReader {
public:
    explicit ForeignReader(const std::string& path)
    {
        sqlite3_open(path.c_str(), &m_connection);
        // BEGIN alone takes no lock; the SELECT acquires it, and the open transaction keeps it.
        sqlite3_exec(m_connection, "BEGIN; SELECT count(*) FROM notes;", nullptr, nullptr, nullptr);
    }
    ForeignReader(const ForeignReader&) = delete;
    ForeignReader& operator=(const ForeignReader&) = delete;
    // Closing the connection rolls its transaction back and so lets go of the lock.
    ~ForeignReader() { sqlite3_close(m_connection); }

private:
    sqlite3* m_connection = nullptr;
};

// While it lives, no file of the process grows past its size now: a write past it fails as on a
// full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process. Ignored, it leaves the write to fail with an
        // error that SQLite can report.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered, since an unprivileged process could not raise the hard
        // one again.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit()
    {
        // The limit goes first, so that it is never in force with the signal's old handling.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_old{};
    void (*m_signal)(int) = nullptr;
};

class CommitAnnouncementTest : public DatabaseTest {
protected:
    CommitAnnouncementTest()
    {
        // The deferred reference is checked at commit, so inserting a child of a note that does
        // not exist succeeds and the commit fails.
        exec(m_session, "CREATE TABLE children(id INTEGER PRIMARY KEY, note INTEGER REFERENCES notes(id) "
                        "DEFERRABLE INITIALLY DEFERRED, data BLOB)");
        exec(m_database, "PRAGMA foreign_keys = ON");
    }

    void store(int id) { m_database << ToldNote(id, m_told); }

    // The caller's own write, so that the announcements of its transaction wait for its commit.
    void callerWrites(const std::string& sql = "INSERT INTO children(id) VALUES(1)")
    {
        m_database.beginWrite();
        WriteStatement statement(m_database);
        statement << sql, tolvan::sql_fundamentals::now;
    }

    void expectCommitFails()
    {
        EXPECT_THROW(m_database.commit(), Poco::Exception);
        m_database.rollback();
    }

    // SQLite turns autocommit off for as long as an explicit transaction is open.
    bool inTransaction() { return sqlite3_get_autocommit(m_database.handle()) == 0; }

    std::vector<int> m_told;
};

TEST_F(CommitAnnouncementTest, OnlyWhatCommittedIsAnnounced)
{
    struct Case {
        const char* what;
        std::function<void()> run;
        std::vector<int> told;
    };
    const auto growth = [this] {
        // New pages that the commit appends to the file.
        exec(m_database, "INSERT INTO children(id, data) VALUES(2, zeroblob(200000))");
    };
    const std::vector<Case> cases{
        {"a savepoint in the caller's transaction, rolled back",
         [&] {
             callerWrites();
             store(1);
             {
                 // Never released, so the end of the scope rolls it back and takes note 2 with it.
                 const Savepoint inner(m_database, "inner");
                 store(2);
             }
             store(3);
             m_database.commit();
         },
         {1, 3}},
        {"a savepoint in the caller's transaction, released",
         [&] {
             callerWrites();
             Savepoint inner(m_database, "inner");
             store(1);
             // Releasing merges the work into the caller's transaction; only the commit below
             // makes it final.
             inner.release();
             m_database.commit();
         },
         {1}},
        {"a savepoint in a savepoint, the inner one rolled back",
         [&] {
             Savepoint outer(m_database, "outer");
             store(1);
             {
                 const Savepoint inner(m_database, "inner");
                 store(2);
             }
             // With no transaction around it, releasing the outermost savepoint is the commit.
             outer.release();
         },
         {1}},
        {"a savepoint in a savepoint, both released",
         [&] {
             Savepoint outer(m_database, "outer");
             store(1);
             Savepoint inner(m_database, "inner");
             store(2);
             inner.release();
             outer.release();
         },
         {1, 2}},
        {"a released savepoint in a savepoint rolled back",
         [&] {
             {
                 const Savepoint outer(m_database, "outer");
                 Savepoint inner(m_database, "inner");
                 store(2);
                 // The release hands note 2 to the outer savepoint, whose rollback still discards
                 // it.
                 inner.release();
             }
             store(3);
         },
         {3}},
        {"a released savepoint in a middle one rolled back",
         [&] {
             Savepoint outer(m_database, "outer");
             store(1);
             {
                 const Savepoint middle(m_database, "middle");
                 Savepoint inner(m_database, "inner");
                 store(2);
                 inner.release();
             }
             store(3);
             outer.release();
         },
         {1, 3}},
        {"a statement that fails half way in a savepoint",
         [&] {
             Savepoint outer(m_database, "outer");
             store(1);
             {
                 const Savepoint inner(m_database, "inner");
                 store(2);
                 // Row 4 is acceptable, but id 1 is already taken, so the statement fails after it
                 // has started inserting.
                 EXPECT_THROW(exec(m_database, "INSERT INTO notes(id, text) VALUES(4, 'a'), (1, 'again')"),
                              Poco::Exception);
             }
             outer.release();
         },
         {1}},
        {"a commit that another program's read lock refuses, then rolled back",
         [&] {
             callerWrites();
             store(1);
             {
                 const ForeignReader reader(m_path);
                 expectCommitFails();
             }
             store(3);
         },
         {3}},
        {"a commit that another program's read lock refuses, retried once it let go",
         [&] {
             callerWrites();
             store(1);
             {
                 const ForeignReader reader(m_path);
                 // The refused commit leaves the transaction open with note 1 pending, so note 2
                 // joins it and the second commit announces both.
                 EXPECT_THROW(m_database.commit(), Poco::Exception);
             }
             store(2);
             m_database.commit();
         },
         {1, 2}},
        {"a commit that a deferred foreign key refuses",
         [&] {
             callerWrites("INSERT INTO children(id, note) VALUES(1, 99)");
             store(1);
             expectCommitFails();
             store(3);
         },
         {3}},
        {"a commit that cannot write the file",
         [&] {
             callerWrites();
             store(1);
             growth();
             {
                 // The limit equals the present file size, so the pages added by growth() cannot
                 // be written.
                 const FileSizeLimit limit(std::filesystem::file_size(m_path));
                 EXPECT_THROW(m_database.commit(), Poco::Exception);
             }
             // SQLite may already have rolled back by itself after a write error, and a second
             // rollback would then find no transaction.
             if (inTransaction()) {
                 m_database.rollback();
             }
             store(3);
         },
         {3}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        exec(m_session, "DELETE FROM notes");
        exec(m_session, "DELETE FROM children");
        m_told.clear();
        row.run();
        // Whatever the session still keeps is told at the latest when it goes.
        m_database << Note(50, "flush");
        EXPECT_EQ(m_told, row.told);
        // A transaction left open would swallow the next case.
        EXPECT_FALSE(inTransaction());
    }
}

}  // namespace
