/*
 * Checks the reader-writer lock behind TolvanLibraryApi through its static lock functions and the
 * hold objects they return. Helper threads are brought into the queue one at a time, and
 * waitForLibraryLock confirms from the lock's state that a thread is waiting before the test goes
 * on, so the outcome does not hang on thread timing. The tests share one lock, so a hold left
 * behind by one would block the next.
 */
#include "user_library/internals/TolvanLibraryApi.h"

#include "fundamentals/AbortSignal.h"
#include "user_library/tests/LibraryLockWaiting.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace tolvan::user_library::internals {
namespace {

using tests::libraryLockIsFree;
using tests::waitForLibraryLock;

TEST(TolvanLibraryLockTest, AWriteHoldTakenOnOneThreadIsReleasedOnAnother)
{
    // The promise carries the hold out of the thread that took it, so the hold outlives that
    // thread.
    std::promise<TolvanLibraryWriteLock> taken;
    std::thread first([&taken] { taken.set_value(TolvanLibraryApi::lockForWriting()); });
    TolvanLibraryWriteLock hold = taken.get_future().get();
    first.join();
    ASSERT_TRUE(hold.owns_lock());

    std::promise<bool> thirdOwns;
    std::thread third([&thirdOwns] {
        const TolvanLibraryWriteLock lock = TolvanLibraryApi::lockForWriting();
        thirdOwns.set_value(lock.owns_lock());
    });
    // Unlocking before the third thread is queued would let it find a free lock, and no handover
    // would be tested.
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingWriters == 1; });

    // The first thread has ended; a thread of its own releases the hold it took.
    std::thread releaser([moved = std::move(hold)]() mutable { moved.unlock(); });
    releaser.join();
    EXPECT_TRUE(thirdOwns.get_future().get());
    third.join();
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST(TolvanLibraryLockTest, ReadersShareAndAWaitingWriterGoesBeforeLaterReaders)
{
    TolvanLibraryReadLock firstReader = TolvanLibraryApi::lockForReading();
    {
        const TolvanLibraryReadLock secondReader = TolvanLibraryApi::lockForReading();
        EXPECT_EQ(TolvanLibraryApi::lockState().readers, 2u);
    }
    std::promise<void> writerHolds;
    std::promise<void> writerMayGo;
    std::thread writer([&writerHolds, &writerMayGo] {
        const TolvanLibraryWriteLock lock = TolvanLibraryApi::lockForWriting();
        writerHolds.set_value();
        writerMayGo.get_future().wait();
    });
    // The writer has to be queued before the later reader asks: otherwise that reader would share
    // the lock with firstReader and waitingReaders would stay 0.
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingWriters == 1; });
    std::promise<void> laterReaderHolds;
    std::thread laterReader([&laterReaderHolds] {
        const TolvanLibraryReadLock lock = TolvanLibraryApi::lockForReading();
        laterReaderHolds.set_value();
    });
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingReaders == 1; });

    firstReader.unlock();
    writerHolds.get_future().wait();
    // The writer blocks on writerMayGo here, so this snapshot is stable: one writer, no readers,
    // one reader waiting.
    const ReaderWriterGuard::State whileWriting = TolvanLibraryApi::lockState();
    EXPECT_TRUE(whileWriting.writer);
    EXPECT_EQ(whileWriting.readers, 0u);
    EXPECT_EQ(whileWriting.waitingReaders, 1u);
    writerMayGo.set_value();
    laterReaderHolds.get_future().wait();
    writer.join();
    laterReader.join();
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST(TolvanLibraryLockTest, AWaitingAcquisitionGivesUpWhenItsSignalIsRaised)
{
    TolvanLibraryWriteLock hold = TolvanLibraryApi::lockForWriting();
    fundamentals::AbortSignal abort;
    std::promise<std::pair<bool, bool>> outcome;
    std::thread waiting([&outcome, &abort] {
        const TolvanLibraryWriteLock writeLock = TolvanLibraryApi::lockForWriting(abort);
        // By now the signal is already raised and the test still holds the lock, so this attempt
        // gives up too.
        const TolvanLibraryReadLock readLock = TolvanLibraryApi::lockForReading(abort);
        outcome.set_value({writeLock.owns_lock(), readLock.owns_lock()});
    });
    waitForLibraryLock([](const ReaderWriterGuard::State& state) { return state.waitingWriters == 1; });
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    EXPECT_EQ(outcome.get_future().get(), std::make_pair(false, false));
    waiting.join();
    // A lock that is free is taken whatever the signal says.
    hold.unlock();
    // The temporary hold is released at the end of this statement, which leaves the lock free for
    // the check below.
    EXPECT_TRUE(TolvanLibraryApi::lockForWriting(abort).owns_lock());
    EXPECT_TRUE(libraryLockIsFree(TolvanLibraryApi::lockState()));
}

TEST(TolvanLibraryLockTest, MovedHoldsReleaseOnceAndAWriteTokenNeedsAHeldLock)
{
    TolvanLibraryWriteLock first = TolvanLibraryApi::lockForWriting();
    TolvanLibraryWriteLock second(std::move(first));
    EXPECT_FALSE(first.owns_lock());  // NOLINT: the moved-from state is what is tested
    EXPECT_TRUE(second.owns_lock());
    const TolvanLibraryWriteLockToken token(std::move(second));
    EXPECT_TRUE(token->owns_lock());
    EXPECT_TRUE(TolvanLibraryApi::lockState().writer);

    // The threadsafe style runs the death test in a freshly started process, which repeats this
    // test up to the statement. A default-made hold owns nothing, so the token's constraint fails.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(TolvanLibraryWriteLockToken{TolvanLibraryWriteLock()}, "breaks the constraint");
}

}  // namespace
}  // namespace tolvan::user_library::internals
