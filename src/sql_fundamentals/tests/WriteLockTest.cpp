#include "DatabaseTestSupport.h"

#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"

#include <Poco/Data/SQLite/SQLiteException.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace tolvan::sql_fundamentals;
using namespace tolvan::sql_fundamentals::testing_support;
using tolvan::service_library::LogCapture;

using WriteLockTest = DatabaseTest;

template <typename Function>
void expectDatabaseError(Function&& function, const std::string& message)
{
    try {
        function();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const GeneralDatabaseError& error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST_F(WriteLockTest, RepeatedLockOrUnlockIsRefused)
{
    expectDatabaseError([&] { m_database.unlockWrite(); }, "Session 'main' is already unlocked!");
    m_database.lockWrite();
    EXPECT_TRUE(m_database.isWriteLocked());
    expectDatabaseError([&] { m_database.lockWrite(); }, "Session 'main' is already locked!");
    EXPECT_TRUE(m_database.isWriteLocked());
    m_database.unlockWrite();
    EXPECT_FALSE(m_database.isWriteLocked());
}

TEST_F(WriteLockTest, SessionsOnOneFileSerialiseAcrossThreads)
{
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto note = [&](std::string event) {
        const std::lock_guard lock(orderMutex);
        order.push_back(std::move(event));
    };

    m_database.lockWrite();
    std::promise<void> started;
    std::thread second([&] {
        // Waits for the main session's commit, which a busy disk may hold up for long.
        DatabaseSession other("other", m_path, 60s);
        started.set_value();
        other.lockWrite();
        note("other locked");
        other << Note(2, "second");
        other.unlockWrite();
    });
    started.get_future().wait();
    m_database << Note(1, "first");
    note("main unlocking");
    m_database.unlockWrite();
    second.join();

    EXPECT_EQ(order, (std::vector<std::string>{"main unlocking", "other locked"}));
    EXPECT_EQ(countNotes(), 2);
}

TEST_F(WriteLockTest, DestroyingASessionReleasesItsLockWithoutCommitting)
{
    {
        DatabaseSession holder("holder", m_path, 0ms);
        holder.begin();
        holder.lockWrite();
        exec(holder, "INSERT INTO notes(id, text) VALUES(1, 'uncommitted')");
    }
    m_database.lockWrite();
    EXPECT_EQ(countNotes(), 0);
    m_database.unlockWrite();
}

TEST_F(WriteLockTest, DifferentPathStringIsAnotherLock)
{
    DatabaseSession sameFile("same", m_folder.string() + "/./test.db", 0ms);
    m_database.lockWrite();
    auto locked = std::async(std::launch::async, [&] {
        sameFile.lockWrite();
        sameFile.unlockWrite();
    });
    EXPECT_EQ(locked.wait_for(30s), std::future_status::ready);
    m_database.unlockWrite();
}

// The session's transaction holds nothing yet: the work under the lock runs in a transaction of its
// own, committed when the lock goes, and an unwritten transaction is open again afterwards.
TEST_F(WriteLockTest, LockingInAnUnwrittenTransactionGivesTheWorkUnderTheLockATransactionOfItsOwn)
{
    m_database.begin();
    m_database.lockWrite();
    EXPECT_TRUE(m_database.isTransaction());
    exec(m_database, "INSERT INTO notes(id, text) VALUES(1, 'under the lock')");
    EXPECT_EQ(countNotes(), 0);
    m_database.unlockWrite();
    EXPECT_EQ(countNotes(), 1);
    EXPECT_TRUE(m_database.isTransaction());
    m_database.commit();
}

// What came before the lock is its owner's: neither taking nor releasing the lock commits it or
// the work under the lock; the owner's commit keeps both, its roll-back undoes both.
TEST_F(WriteLockTest, LockingInsideATransactionWithWritesJoinsItAndCommitsNothing)
{
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "committed" : "rolled back");
        exec(m_session, "DELETE FROM notes");
        m_database.begin();
        exec(m_database, "INSERT INTO notes(id, text) VALUES(1, 'before')");
        m_database.lockWrite();
        EXPECT_EQ(countNotes(), 0);
        exec(m_database, "INSERT INTO notes(id, text) VALUES(2, 'under the lock')");
        m_database.unlockWrite();
        EXPECT_FALSE(m_database.isWriteLocked());
        EXPECT_EQ(countNotes(), 0);
        EXPECT_TRUE(m_database.isTransaction());
        if (keep) {
            m_database.commit();
        } else {
            m_database.rollback();
        }
        EXPECT_EQ(countNotes(), keep ? 2 : 0);
    }
}

TEST_F(WriteLockTest, GuardHoldsTheLockForItsScopeAndLogsOnTheDatabaseChannel)
{
    const LogCapture capture(8, {"Database"});
    {
        const DatabaseSessionLockGuard guard("Releasing for test", m_database);
        EXPECT_TRUE(m_database.isWriteLocked());
    }
    EXPECT_FALSE(m_database.isWriteLocked());
    EXPECT_EQ(capture.count("Taking store write lock for session 'main'."), 1U);
    EXPECT_EQ(capture.count("Executing 'Releasing for test'."), 1U);
    EXPECT_EQ(capture.count("Released store write lock for session 'main'."), 1U);
}

TEST_F(WriteLockTest, GuardOnALockedSessionFailsAndLeavesTheLockWithItsHolder)
{
    m_database.lockWrite();
    expectDatabaseError([&] { const DatabaseSessionLockGuard guard("second", m_database); },
                        "Session 'main' is already locked!");
    EXPECT_TRUE(m_database.isWriteLocked());
    m_database.unlockWrite();
}

TEST_F(WriteLockTest, DatabaseChannelLinesNeedTheChannel)
{
    const LogCapture capture;
    {
        const DatabaseSessionLockGuard guard("quiet", m_database);
    }
    EXPECT_FALSE(capture.contains("store write lock"));
}

// A reader that holds a shared lock makes the writer's commit fail as busy.
class FailingCommitTest : public DatabaseTest {
protected:
    void holdSharedLock()
    {
        m_reader.begin();
        int count = 0;
        m_reader << "SELECT count(*) FROM notes", into(count), tolvan::sql_fundamentals::now;
    }

    Poco::Data::Session m_reader{"SQLite", m_path};
    DatabaseSession m_impatient{"impatient", m_path, 0ms};
};

TEST_F(FailingCommitTest, FailedCommitOnUnlockReachesTheCallerAndFreesTheLock)
{
    m_impatient.begin();
    m_impatient.lockWrite();
    exec(m_impatient, "INSERT INTO notes(id, text) VALUES(1, 'lost')");
    holdSharedLock();
    EXPECT_THROW(m_impatient.unlockWrite(), Poco::Data::SQLite::DBLockedException);
    EXPECT_FALSE(m_impatient.isWriteLocked());
    EXPECT_TRUE(m_impatient.isTransaction());
    m_reader.commit();

    // The failed transaction was rolled back: the next writer, here on another session, is free.
    EXPECT_EQ(countNotes(), 0);
    auto next = std::async(std::launch::async, [&] {
        DatabaseSession writer("writer", m_path, 1000ms);
        writer.lockWrite();
        exec(writer, "INSERT INTO notes(id, text) VALUES(2, 'kept')");
        writer.unlockWrite();
    });
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready);
    next.get();
    EXPECT_EQ(countNotes("text = 'kept'"), 1);
    m_impatient.commit();
}

// The lock commits nothing of the owner's, so a busy reader cannot fail taking it: the earlier work
// waits for the owner's own commit, which succeeds once the reader has gone.
TEST_F(FailingCommitTest, LockingAfterTheOwnersWritesCommitsNothingSoABusyReaderCannotFailIt)
{
    m_impatient.begin();
    exec(m_impatient, "INSERT INTO notes(id, text) VALUES(1, 'kept')");
    holdSharedLock();
    m_impatient.lockWrite();
    EXPECT_TRUE(m_impatient.isWriteLocked());
    exec(m_impatient, "INSERT INTO notes(id, text) VALUES(2, 'kept too')");
    m_impatient.unlockWrite();
    EXPECT_EQ(countNotes(), 0);
    m_reader.commit();
    m_impatient.commit();
    EXPECT_EQ(countNotes("text LIKE 'kept%'"), 2);
}

}  // namespace
