#include "DatabaseTestSupport.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/ConnectionSettings.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseWaits.h"
#include "sql_fundamentals/internals/DatabaseUpgradeStep.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/internals/SessionRegistry.h"
#include "test_support/DescriptorWrites.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using tolvan::service_library::LogCapture;

// Another program on the file: a child process with a connection of its own, which holds the
// file's write lock (BEGIN IMMEDIATE, as a backup or a database browser does) from its start until
// it is told to commit, then commits after the delay it was given and says so.
class ForeignWriter {
public:
    explicit ForeignWriter(const std::string& path)
    {
        // Close-on-exec: no program another thread starts keeps an end open, so the child's end
        // reaches this side as the end of its pipe.
        if (::pipe2(m_toChild, O_CLOEXEC) != 0 || ::pipe2(m_fromChild, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes for the other program";
            return;
        }
        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child == 0) {
            runChild(path, parent);
        }
        ::close(m_toChild[0]);
        ::close(m_fromChild[1]);
        EXPECT_EQ(hear(), 'L') << "the other program did not take the write lock";
    }

    ForeignWriter(const ForeignWriter&) = delete;
    ForeignWriter& operator=(const ForeignWriter&) = delete;

    ~ForeignWriter()
    {
        if (!m_released) {
            release(std::chrono::milliseconds(0));
        }
        ::close(m_toChild[1]);
        ::close(m_fromChild[0]);
        int status = 0;
        while (m_child > 0 && ::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
    }

    // Tells the child to commit after `delay`; returns at once.
    void release(std::chrono::milliseconds delay)
    {
        m_released = true;
        const int milliseconds = static_cast<int>(delay.count());
        // A child that has already ended fails the write, not the whole test program by SIGPIPE.
        EXPECT_TRUE(tolvan::test_support::writeAllBytes(
            m_toChild[1], std::string_view(reinterpret_cast<const char*>(&milliseconds), sizeof milliseconds)))
            << "the other program has ended";
    }

    // Waits for the child's word that it committed.
    void waitForCommit() { EXPECT_EQ(hear(), 'R') << "the other program did not commit"; }

private:
    [[noreturn]] void runChild(const std::string& path, pid_t parent)
    {
        ::close(m_toChild[1]);
        ::close(m_fromChild[0]);
        // A test ended by its time limit leaves no child holding the file's lock. The signal follows
        // the thread that forked, the test's own; a parent gone before it was asked is looked for.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            std::_Exit(6);
        }
        sqlite3* connection = nullptr;
        if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(connection, 60000) != SQLITE_OK ||
            sqlite3_exec(connection, "BEGIN IMMEDIATE; INSERT INTO notes(id, text) VALUES(100, 'other program');",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::_Exit(2);
        }
        say('L');
        int milliseconds = 0;
        if (::read(m_toChild[0], &milliseconds, sizeof milliseconds) != static_cast<ssize_t>(sizeof milliseconds)) {
            std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        if (sqlite3_exec(connection, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::_Exit(4);
        }
        sqlite3_close(connection);
        say('R');
        std::_Exit(0);
    }

    void say(char word)
    {
        if (::write(m_fromChild[1], &word, 1) != 1) {
            std::_Exit(5);
        }
    }

    // The child's word, or its end (the pipe's end of file: '\0'), decides; no clock does. A busy
    // machine has held a child that was not stuck for minutes before its first word, and a child
    // stuck for good is ended by the test's own time limit.
    char hear()
    {
        char word = 0;
        while (true) {
            const ssize_t count = ::read(m_fromChild[0], &word, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return count == 1 ? word : '\0';
        }
    }

    int m_toChild[2] = {-1, -1};
    int m_fromChild[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_released = false;
};

// Each way the client begins a write, each reading before it writes (as a store that looks for its
// row first does): the read is what made a deferred transaction unable to wait for the lock.
struct WriteBegin {
    const char* name;
    std::function<void(DatabaseSession&)> write;
};

// The main database's shape: the work runs in a transaction of the session's, which its owner
// commits, or rolls back when the work fails.
void inTransactionOfItsOwn(DatabaseSession& session, const std::function<void()>& work)
{
    session.begin();
    try {
        work();
    } catch (...) {
        if (session.isTransaction()) {
            session.rollback();
        }
        throw;
    }
    session.commit();
}

void storeNoteInUnwrittenTransaction(DatabaseSession& session)
{
    inTransactionOfItsOwn(session, [&session] {
        Note reading(7);
        (void)reading.exists(session);
        session << Note(1, "client");
    });
}

void storeNotesInSavepoint(DatabaseSession& session)
{
    const DatabaseSessionLockGuard lock("Releasing the group's write lock", session);
    internals::Savepoint group(session, "note_group");
    session << Note(1, "client");
    group.release();
}

void storeNoteInUpgradeStep(DatabaseSession& session)
{
    internals::DatabaseUpgradeStep step(session, "notes", [](DatabaseSession& stepSession, unsigned version) {
        WriteStatement statement(stepSession);
        statement << "PRAGMA user_version = " + std::to_string(version), tolvan::sql_fundamentals::now;
    });
    step.begin(false);
    Note reading(7);
    (void)reading.exists(session);
    WriteStatement statement(session);
    statement << "INSERT INTO notes(id, text) VALUES(1, 'client')", tolvan::sql_fundamentals::now;
    step.finish(2, false);
}

void storeNoteUnderLockWithTransactionOfItsOwn(DatabaseSession& session)
{
    // The lock's own transaction, which a whole-transaction group then is.
    inTransactionOfItsOwn(session, [&session] {
        const DatabaseSessionLockGuard lock("Releasing the import's write lock", session);
        internals::Savepoint group(session, "import", internals::Savepoint::Scope::TransactionWhenUnwritten);
        session << Note(1, "client");
        group.release();
    });
}

void insertNote(DatabaseSession& session)
{
    WriteStatement statement(session);
    statement << "INSERT INTO notes(id, text) VALUES(1, 'client')", tolvan::sql_fundamentals::now;
}

// A statement that changes rows, without the lock, after a read in the session's transaction (as
// a store that looks for its row first does) or on its own.
void writeNoteAfterReadInTransaction(DatabaseSession& session)
{
    inTransactionOfItsOwn(session, [&session] {
        Note reading(7);
        (void)reading.exists(session);
        insertNote(session);
    });
}

void writeNoteOnItsOwn(DatabaseSession& session)
{
    Note reading(7);
    (void)reading.exists(session);
    insertNote(session);
}

const WriteBegin writeBegins[] = {
    {"StoreInUnwrittenTransaction", storeNoteInUnwrittenTransaction},
    {"StatementAfterReadInTransaction", writeNoteAfterReadInTransaction},
    {"StatementOnItsOwn", writeNoteOnItsOwn},
    {"OutermostSavepoint", storeNotesInSavepoint},
    {"UpgradeStep", storeNoteInUpgradeStep},
    {"WholeTransactionGroupUnderLock", storeNoteUnderLockWithTransactionOfItsOwn},
};

enum class OtherLock { None, ShorterThanBound, LongerThanBound };

struct Row {
    WriteBegin begin;
    OtherLock lock;
};

// Every way to begin a write with each of the other values: a table's rows.
template <typename RowType, typename Other>
std::vector<RowType> everyWriteBeginWith(std::initializer_list<Other> others)
{
    std::vector<RowType> all;
    for (const WriteBegin& begin : writeBegins) {
        for (const Other other : others) {
            all.push_back({begin, other});
        }
    }
    return all;
}

std::vector<Row> rows()
{
    return everyWriteBeginWith<Row>({OtherLock::None, OtherLock::ShorterThanBound, OtherLock::LongerThanBound});
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    static const char* const locks[] = {"NoOtherLock", "OtherLockShorterThanBound", "OtherLockLongerThanBound"};
    return std::string(info.param.begin.name) + "_" + locks[static_cast<int>(info.param.lock)];
}

// What the write threw, as text; empty when it threw nothing.
std::string failureText(const std::exception_ptr& failure)
{
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an exception of an unknown type";
    }
}

class ForeignWriteLockTest : public DatabaseTest, public ::testing::WithParamInterface<Row> {
protected:
    static constexpr auto bound = 1000ms;
    static constexpr auto longBound = std::chrono::milliseconds(60s);

    static bool waitFor(const std::function<bool()>& state)
    {
        for (int turn = 0; turn < 12000; ++turn) {
            if (state()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return state();
    }

    // The write, on a thread of its own: what it threw, if anything.
    std::future<std::exception_ptr> startWrite(DatabaseSession& session)
    {
        return std::async(std::launch::async, [&session, write = GetParam().begin.write]() -> std::exception_ptr {
            try {
                write(session);
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
    }
};

TEST_P(ForeignWriteLockTest, TheWriteWaitsForTheBoundThenFailsWithItsOwnError)
{
    LogCapture log;
    const OtherLock lock = GetParam().lock;
    // A lock held for less than the bound is waited out. The other program's commit comes a moment
    // after the write was seen waiting, which a busy machine may stretch; a write that waits a
    // minute for it shows the same thing on any machine.
    DatabaseSession writer("writer", m_path, lock == OtherLock::ShorterThanBound ? longBound : bound);
    if (lock == OtherLock::None) {
        EXPECT_EQ(failureText(startWrite(writer).get()), "");
        EXPECT_EQ(countNotes("id = 1"), 1);
        EXPECT_FALSE(log.contains("encountered a busy connection"));
        return;
    }

    ForeignWriter other(m_path);
    const auto started = std::chrono::steady_clock::now();
    auto written = startWrite(writer);
    ASSERT_TRUE(waitFor([&] { return log.contains("The session 'writer' encountered a busy connection"); }))
        << "the write did not wait for the other program's lock";

    if (lock == OtherLock::ShorterThanBound) {
        other.release(bound / 5);
        EXPECT_EQ(failureText(written.get()), "");
        other.waitForCommit();
        EXPECT_EQ(countNotes("id = 1"), 1);
        EXPECT_EQ(countNotes("id = 100"), 1);
        return;
    }

    // Held until the write has given up: it waited its whole bound (sleeps are never shorter than
    // asked), then failed with an error of its own that names the reason.
    const std::exception_ptr failure = written.get();
    const auto waited = std::chrono::steady_clock::now() - started;
    other.release(0ms);
    other.waitForCommit();
    ASSERT_NE(failure, nullptr) << "the write succeeded under another program's lock";
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseLockedError& error) {
        EXPECT_EQ(error.message(), "Session 'writer' could not write to the database '" + m_path +
                                       "': another program held its write lock for longer than 1000 ms.");
        EXPECT_TRUE(isDatabaseUnavailable(error));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another error: " << error.what();
    }
    EXPECT_GE(waited, bound * 9 / 10);
    EXPECT_TRUE(log.contains("The session 'writer' reached the maximum number of busy connection reattempts"));
    EXPECT_EQ(countNotes("id = 1"), 0);
    EXPECT_EQ(countNotes("id = 100"), 1);
    // The session writes again once the other program is gone.
    EXPECT_EQ(failureText(startWrite(writer).get()), "");
    EXPECT_EQ(countNotes("id = 1"), 1);
}

// A stop bounds every wait for another program's lock, however long the session would wait: the
// write and the compaction give up while the other program still holds the file, and the sessions
// wait as before once the bound is lifted.
TEST_F(DatabaseTest, AStopBoundsEveryWaitForAnotherProgramsLock)
{
    LogCapture log;
    DatabaseSession writer("stopping writer", m_path, 60s);
    ForeignWriter other(m_path);
    boundDatabaseWaitsForTheStop(200ms);
    struct Lift {
        ~Lift() { liftDatabaseWaitBound(); }
    } lift;
    EXPECT_THROW(insertNote(writer), DatabaseLockedError);
    EXPECT_THROW(vacuum(writer), std::exception);
    EXPECT_EQ(log.count("The session 'stopping writer' stops waiting for the busy database: the client is stopping."),
              2U);
    liftDatabaseWaitBound();
    // Held by the other program until now: the writer waits for its commit and then writes.
    other.release(0ms);
    insertNote(writer);
    other.waitForCommit();
    EXPECT_EQ(countNotes("id = 1"), 1);
}

// The writes of a stop, one after another behind another program's lock, end within about the
// stop's bound, not within one bound each: a wait that begins once the bound has passed gives up
// after a tenth of it, and a later step's call keeps the bound's beginning.
TEST_F(DatabaseTest, TheWritesOfAStopOneAfterAnotherEndWithinAboutItsBound)
{
    DatabaseSession writer("stopping writer", m_path, 60s);
    ForeignWriter other(m_path);
    // Long enough that the margin below (a limit of three bounds where the writes take about 1.4)
    // outlasts a busy machine's pauses between the writes.
    const auto bound = 3000ms;
    const auto began = std::chrono::steady_clock::now();
    boundDatabaseWaitsForTheStop(bound);
    struct Lift {
        ~Lift() { liftDatabaseWaitBound(); }
    } lift;
    constexpr int writes = 5;
    for (int write = 0; write < writes; ++write) {
        EXPECT_THROW(insertNote(writer), DatabaseLockedError);
        boundDatabaseWaitsForTheStop(bound);
    }
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, bound * 9 / 10);
    // A bound each would take five.
    EXPECT_LT(took, bound * 3);
    liftDatabaseWaitBound();
    other.release(0ms);
    insertNote(writer);
    other.waitForCommit();
    EXPECT_EQ(countNotes("id = 1"), 1);
}

INSTANTIATE_TEST_SUITE_P(WaysToBeginAWrite, ForeignWriteLockTest, ::testing::ValuesIn(rows()), rowName);

// Another writer of the client on a thread of its own: it holds the file's write mutex and SQLite's
// write lock (a transaction begun under the lock) from its start until it is released. Beside
// another program's lock it holds the mutex while it waits for that lock in its busy handler.
class ClientWriter {
public:
    enum class Start { Held, WaitingForAnotherProgram };

    ClientWriter(const std::string& path, Start start)
        : m_thread([this, path] {
              DatabaseSession other("other writer", path, 60s);
              other.begin();
              const DatabaseSessionLockGuard lock("Releasing the other writer's write lock", other);
              m_held.set_value();
              m_release.get_future().wait();
          })
    {
        if (start == Start::Held) {
            m_held.get_future().wait();
            return;
        }
        DatabaseSession probe("probe", path, 60s);
        while (!tolvan::sql_fundamentals::internals::SessionRegistry::instance().isBusyWaitedOn(probe.uri())) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ClientWriter(const ClientWriter&) = delete;
    ClientWriter& operator=(const ClientWriter&) = delete;
    ~ClientWriter() { release(); }

    void release()
    {
        if (m_thread.joinable()) {
            m_release.set_value();
            m_thread.join();
        }
    }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_thread;
};

enum class Holder { OtherProgram, OtherWriterOfTheClientWaitingForAnotherProgram, OtherWriterOfTheClientThatWorks };

struct LoopRow {
    WriteBegin begin;
    Holder holder;
};

std::vector<LoopRow> loopRows()
{
    return everyWriteBeginWith<LoopRow>({Holder::OtherProgram, Holder::OtherWriterOfTheClientWaitingForAnotherProgram});
}

std::string loopRowName(const ::testing::TestParamInfo<LoopRow>& info)
{
    switch (info.param.holder) {
    case Holder::OtherProgram:
        return std::string(info.param.begin.name) + "_OtherProgram";
    case Holder::OtherWriterOfTheClientWaitingForAnotherProgram:
        return std::string(info.param.begin.name) + "_OtherWriterOfTheClientWaitingForAnotherProgram";
    case Holder::OtherWriterOfTheClientThatWorks:
        return std::string(info.param.begin.name) + "_OtherWriterOfTheClientThatWorks";
    }
    return info.param.begin.name;
}

class LoopThreadWaitTest : public DatabaseTest, public ::testing::WithParamInterface<LoopRow> {
protected:
    static constexpr auto bound = 300ms;

    // The row's write; how long it took, and whether it failed as locked, naming `reason` where given.
    std::pair<std::chrono::steady_clock::duration, bool> timedWriteFailing(DatabaseSession& session,
                                                                           const std::string& reason)
    {
        const auto began = std::chrono::steady_clock::now();
        bool locked = false;
        try {
            GetParam().begin.write(session);
        } catch (const std::exception& error) {
            locked = isDatabaseUnavailable(error);
            EXPECT_TRUE(locked) << error.what();
            if (!reason.empty()) {
                EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
            }
        }
        return {std::chrono::steady_clock::now() - began, locked};
    }

    // The write in a stop, whichever bound fails it.
    std::pair<std::chrono::steady_clock::duration, bool> timedStopWrite(DatabaseSession& session)
    {
        return timedWriteFailing(session, "");
    }

    // The loop thread's write: a failure names the main thread's bound, not the session's minute.
    std::pair<std::chrono::steady_clock::duration, bool> timedWrite(DatabaseSession& session)
    {
        return timedWriteFailing(session, "than the main thread waits");
    }
};

// The thread that takes a person's input waits for a file that another program holds, directly or
// through another writer of the client that waits for it, only within its bound, in every way a write begins, and each
// of its writes fails as locked: its loop then takes what came meanwhile (a quit among it). A second wait of the same
// turn gets a tenth of the bound, and so do the waits of the loop's next turns while the loop gave up within ten
// bounds (a run of queued events that each write holds a quit back by a tenth each, not a whole bound each); ten
// bounds after the last wait given up, a turn gets the whole bound again. A thread that is not the loop's waits as
// before, and writes once the holder has gone.
TEST_P(LoopThreadWaitTest, TheLoopThreadsWritesGiveUpWithinItsBoundWhileOtherThreadsWaitAsBefore)
{
    LogCapture log;
    auto program = std::make_unique<ForeignWriter>(m_path);
    std::unique_ptr<ClientWriter> client;
    if (GetParam().holder == Holder::OtherWriterOfTheClientWaitingForAnotherProgram) {
        client = std::make_unique<ClientWriter>(m_path, ClientWriter::Start::WaitingForAnotherProgram);
    }
    DatabaseSession writer("loop writer", m_path, 60s);
    boundLoopThreadDatabaseWaits(bound);
    struct Lift {
        ~Lift() { liftLoopThreadDatabaseWaitBound(); }
    } lift;

    const auto [first, firstLocked] = timedWrite(writer);
    EXPECT_TRUE(firstLocked);
    // Sleeps are never shorter than asked: the wait lasted its bound.
    EXPECT_GE(first, bound * 9 / 10);
    const auto [second, secondLocked] = timedWrite(writer);
    EXPECT_TRUE(secondLocked);
    EXPECT_GE(second, bound / 10 * 9 / 10);
    EXPECT_FALSE(isDatabaseWaitPastTheLoopBound(std::chrono::steady_clock::now()));
    EXPECT_TRUE(isDatabaseWaitPastTheLoopBound(std::chrono::steady_clock::now() - bound));
    // Ten more turns, each with a write, as ten queued events would be: each gives up after a tenth.
    std::chrono::steady_clock::duration held{};
    for (int turn = 0; turn < 10; ++turn) {
        noteLoopTurn();
        const auto [took, locked] = timedWrite(writer);
        EXPECT_TRUE(locked);
        EXPECT_GE(took, bound / 10 * 9 / 10);
        held += took;
    }
    EXPECT_LT(held, bound * 10 / 2) << "the turns after a wait given up each waited their whole bound";
    // Ten bounds after the last wait given up, a turn waits its whole bound again.
    std::this_thread::sleep_for(bound * 10);
    noteLoopTurn();
    const auto [third, thirdLocked] = timedWrite(writer);
    EXPECT_TRUE(thirdLocked);
    EXPECT_GE(third, bound * 9 / 10);
    EXPECT_EQ(log.count("the main thread takes the user's input first"), 13U);

    // Another thread: still waiting well past the loop's bound, it writes once the holder has gone.
    auto elsewhere = std::async(std::launch::async, [this]() -> std::exception_ptr {
        EXPECT_FALSE(isDatabaseWaitPastTheLoopBound(std::chrono::steady_clock::now() - 1h));
        DatabaseSession other("other thread's writer", m_path, 60s);
        try {
            GetParam().begin.write(other);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    EXPECT_EQ(elsewhere.wait_for(bound * 3), std::future_status::timeout) << "the other thread gave up";
    program->release(0ms);
    program->waitForCommit();
    if (client) {
        client->release();
    }
    EXPECT_EQ(failureText(elsewhere.get()), "");
    EXPECT_EQ(countNotes("id = 1"), 1);
    EXPECT_EQ(log.count("the main thread takes the user's input first"), 13U);
}

INSTANTIATE_TEST_SUITE_P(WaysToBeginAWrite, LoopThreadWaitTest, ::testing::ValuesIn(loopRows()), loopRowName);

// In a stop the loop thread's wait for another program's lock ends with the stop's bound, long
// before the loop's own (a minute here): the write fails as locked, and the stop goes on. (A writer
// of the client that waits for the other program has its own wait cut by the stop as well, and
// the loop thread then meets the other program itself.)
// Lifts the loop thread's bound and the stop's as the case ends, however it ends.
struct LoopAndStopBoundsLifted {
    LoopAndStopBoundsLifted() = default;
    LoopAndStopBoundsLifted(const LoopAndStopBoundsLifted&) = delete;
    LoopAndStopBoundsLifted& operator=(const LoopAndStopBoundsLifted&) = delete;
    ~LoopAndStopBoundsLifted()
    {
        liftLoopThreadDatabaseWaitBound();
        liftDatabaseWaitBound();
    }
};

class LoopThreadStopTest : public LoopThreadWaitTest {};

TEST_P(LoopThreadStopTest, AStopCutsTheLoopThreadsWaitForAnotherProgramToItsBound)
{
    LogCapture log;
    auto program = std::make_unique<ForeignWriter>(m_path);
    DatabaseSession writer("loop writer", m_path, 60s);
    boundLoopThreadDatabaseWaits(60s);
    boundDatabaseWaitsForTheStop(bound);
    const LoopAndStopBoundsLifted lift;

    const auto [took, locked] = timedStopWrite(writer);
    EXPECT_TRUE(locked);
    EXPECT_GE(took, bound * 9 / 10);
    EXPECT_LT(took, 30s) << "the loop's own bound, not the stop's";
    EXPECT_GE(log.count("the client is stopping"), 1U);
    liftDatabaseWaitBound();
    program->release(0ms);
    program->waitForCommit();
    EXPECT_EQ(countNotes("id = 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(WaysToBeginAWrite, LoopThreadStopTest,
                         ::testing::ValuesIn(everyWriteBeginWith<LoopRow>({Holder::OtherProgram})), loopRowName);

// Another writer of the client that works (a library sync's rows, a placement's files) holds the
// file for longer than the loop's bound: the loop thread waits for it, in every way a write begins,
// and its write is done, not failed and lost for no other program's sake.
class LoopThreadWorkingWriterTest : public LoopThreadWaitTest {
protected:
    // The holder works for three bounds, then lets go: the loop thread's write, in a stop or not,
    // waits for it and is done, and nothing says it gave up.
    void expectTheWriteWaitsForTheWorkingWriter(bool inAStop)
    {
        LogCapture log;
        ClientWriter client(m_path, ClientWriter::Start::Held);
        DatabaseSession writer("loop writer", m_path, 60s);
        boundLoopThreadDatabaseWaits(bound);
        if (inAStop) {
            boundDatabaseWaitsForTheStop(bound);
        }
        const LoopAndStopBoundsLifted lift;
        auto releaser = std::async(std::launch::async, [&client] {
            std::this_thread::sleep_for(bound * 3);
            client.release();
        });

        const auto [took, locked] = timedWrite(writer);
        releaser.get();
        EXPECT_FALSE(locked);
        EXPECT_GE(took, bound * 3 * 9 / 10);
        EXPECT_EQ(countNotes("id = 1"), 1);
        EXPECT_EQ(log.count("the main thread takes the user's input first"), 0U);
        EXPECT_EQ(log.count("the client is stopping"), 0U);
    }
};

TEST_P(LoopThreadWorkingWriterTest, TheLoopThreadWaitsForAnotherWriterOfTheClientThatWorksAndWrites)
{
    expectTheWriteWaitsForTheWorkingWriter(false);
}

// A stop does not cut the loop thread's wait for a writer of the client that works: that work ends
// by itself (on a busy machine it outlasts a bound), and the write, the stop's own among them
// (the user's recent language), is stored, not lost for no other program's sake.
TEST_P(LoopThreadWorkingWriterTest, AStopWaitsForAWriterOfTheClientThatWorksAndTheWriteIsStored)
{
    expectTheWriteWaitsForTheWorkingWriter(true);
}

// A writer of the client that holds the file and does not let go (stuck on a disk that does not
// answer, or on anything that is not another program's lock) does not hold the stop without end:
// the loop thread waits for it longer than for another program, a few of the stop's bounds, and
// then its write fails as locked and the stop goes on.
TEST_P(LoopThreadWorkingWriterTest, AStopWaitsForAWriterOfTheClientThatDoesNotLetGoOnlyAFewOfItsBounds)
{
    LogCapture log;
    ClientWriter client(m_path, ClientWriter::Start::Held);
    DatabaseSession writer("loop writer", m_path, 60s);
    boundLoopThreadDatabaseWaits(bound);
    boundDatabaseWaitsForTheStop(bound);
    const LoopAndStopBoundsLifted lift;
    // Let go only once the case has its answer, or at the latest far past any bound of the stop.
    std::promise<void> answered;
    auto releaser = std::async(std::launch::async, [&client, done = answered.get_future()] {
        done.wait_for(bound * 40);
        client.release();
    });

    const auto [took, locked] = timedStopWrite(writer);
    answered.set_value();
    releaser.get();
    EXPECT_TRUE(locked);
    EXPECT_GE(took, bound * 3 * 9 / 10) << "a working writer is waited for longer than the stop's bound";
    EXPECT_LT(took, bound * 20);
    EXPECT_GE(log.count("the client is stopping"), 1U);
}

INSTANTIATE_TEST_SUITE_P(WaysToBeginAWrite, LoopThreadWorkingWriterTest,
                         ::testing::ValuesIn(everyWriteBeginWith<LoopRow>({Holder::OtherWriterOfTheClientThatWorks})),
                         loopRowName);

}  // namespace
