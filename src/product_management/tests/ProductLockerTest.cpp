/*
 * Checks exclusive locking of products through the shared ProductLocker instance. A lock lasts as
 * long as its ProductLock handle, and a second request for the same product is refused at once,
 * waits under a time-out or makes a number of tries, depending on the lock() overload. Refusals
 * arrive as ProductLockError, and their texts are checked too. The locker outlives a single test,
 * so the tests lock different product ids and release by scope; a leftover lock would make a later
 * test fail. LockerTestDelayedRelease supplies a competing holder on a second thread.
 */
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::product_management {
namespace {

using fundamentals::ProductId;
using namespace std::chrono_literals;

ProductLocker& locker()
{
    return ProductLocker::Instance();
}

// Holds a lock on a thread of its own and drops it after `holdFor` once started, or once
// `releaseWhen` holds.
class LockerTestDelayedRelease {
public:
    // Turns the duration into a predicate that sleeps once and then returns true, so the holder's
    // loop ends at its first check. The sleep runs on the holder's thread after the lock is taken,
    // so the hold lasts at least `holdFor` from that moment, not from the constructor call.
    LockerTestDelayedRelease(const ProductId& productId, std::chrono::milliseconds holdFor)
        : LockerTestDelayedRelease(productId, [holdFor] {
              std::this_thread::sleep_for(holdFor);
              return true;
          })
    {
    }
    LockerTestDelayedRelease(const ProductId& productId, const std::function<bool()>& releaseWhen)
    {
        // The id and the predicate are copied because the thread goes on after the constructor's
        // reference parameters are gone. The thread starts in the constructor body, when the
        // mutex, condition variable and flags it uses already exist.
        m_thread = std::thread([this, productId, releaseWhen] {
            // The product must be free here: a refusal would throw out of the thread function and
            // terminate the process.
            ProductLock lock = locker().lock(productId, "Holder");
            {
                // Setting the flag under the mutex keeps the constructor from missing the
                // notification between testing the predicate and going to sleep.
                const std::lock_guard<std::mutex> guard(m_mutex);
                m_locked = true;
            }
            m_changed.notify_all();
            while (!releaseWhen()) {
                std::this_thread::sleep_for(1ms);
            }
            // `lock` is a local of this lambda and is destroyed after this store, so whoever gets
            // the product next already sees released() as true.
            m_released = true;
        });
        std::unique_lock<std::mutex> guard(m_mutex);
        // The constructor returns once the product is really locked, so a test can compete for it
        // straight away. The predicate also covers spurious wake-ups and a notification sent
        // before the wait began.
        m_changed.wait(guard, [this] { return m_locked; });
    }
    // Blocks until the release condition has held and the lock is gone. Destroying a std::thread
    // that is still joinable would terminate the process.
    ~LockerTestDelayedRelease() { m_thread.join(); }

    // Set just before the holder's lock goes.
    bool released() const { return m_released; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_locked = false;
    // Atomic because the test thread reads it through released() without taking m_mutex.
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

TEST(ProductLockerTest, ImmediateLockHoldsTheProductUntilTheHandleGoes)
{
    service_library::LogCapture capture(8, {std::string(productLockerChannel)});
    const ProductId seven("7");
    std::string firstId;
    {
        ProductLock first = locker().lock(seven, "Task");
        firstId = first.lockId().toString();
        EXPECT_EQ(first.name(), "Task");
        // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
        EXPECT_EQ(firstId.size(), 36U);
        EXPECT_TRUE(capture.contains("Locking product 7 with the lock named 'Task'."));
        // The refusal has to name both sides: the id and name of the current holder and the name
        // that was asked for. A plain EXPECT_THROW could not check that text.
        try {
            locker().lock(seven, "Other");
            ADD_FAILURE() << "a second lock succeeded";
        } catch (const ProductLockError& error) {
            EXPECT_EQ(error.message(), "Failed locking product 7. The product is already locked by '" + firstId +
                                           " (Task)'. Cannot lock 'Other'.");
        }
        EXPECT_TRUE(locker().isLocked(seven));
        EXPECT_TRUE(locker().verifyLock(first, seven));
        // A valid handle verifies for its own product alone; product 8 is still free at this
        // point.
        EXPECT_FALSE(locker().verifyLock(first, ProductId("8")));

        // Another product can be locked at the same time.
        ProductLock second = locker().lock(ProductId("8"), "Else");
        EXPECT_TRUE(locker().verifyLock(second, ProductId("8")));
        EXPECT_FALSE(first == second);
    }
    // Both handles went out of scope above, and that by itself frees the product; no unlock call
    // is made.
    EXPECT_FALSE(locker().isLocked(seven));
    EXPECT_TRUE(capture.contains("Unlocking 'Task' under ID " + firstId + "."));
    EXPECT_TRUE(capture.contains("Unlocked 'Task' under ID " + firstId + "."));
    ProductLock again = locker().lock(seven, "Again");
    EXPECT_TRUE(locker().verifyLock(again, seven));
}

TEST(ProductLockerTest, ReleasedHandleNoLongerVerifies)
{
    const ProductId product("17");
    // Copied out while the handle lives, so that the id can be reused after its lock is gone.
    Poco::UUID releasedId;
    {
        ProductLock lock = locker().lock(product, "Gone");
        releasedId = lock.lockId();
    }
    // A handle carrying the released id: constructing one does not register it with the locker.
    {
        const ProductLock stale(releasedId, "Gone");
        EXPECT_FALSE(locker().verifyLock(stale, product));
    }
    // Checked after the stale handle has been destroyed as well, so neither making nor dropping it
    // may leave the product locked.
    EXPECT_FALSE(locker().isLocked(product));
}

// freeLockCount() gives a value while the product is free and none while it is locked. A lock's
// generation equals the count read just before it, so a caller can tell whether anyone held the
// product between its reading and its own lock.
TEST(ProductLockerTest, AFreeProductsLockCountMatchesOnlyTheNextLocksGeneration)
{
    const ProductId product("19");
    const ProductId other("20");
    const auto before = locker().freeLockCount(product);
    // An assertion that stops the test, because the value is dereferenced further down.
    ASSERT_TRUE(before.hasValue());
    {
        // Locks of other products leave the count alone.
        const ProductLock elsewhere = locker().lock(other, "Else");
        EXPECT_EQ(locker().freeLockCount(product), before);
        EXPECT_FALSE(locker().freeLockCount(other).hasValue());
    }
    {
        const ProductLock next = locker().lock(product, "Next");
        EXPECT_EQ(next.generation(), *before);
        EXPECT_FALSE(locker().freeLockCount(product).hasValue());
    }
    // Every lock between a count and a lock, whichever kind of lock it was, shows in the generation.
    const auto counted = locker().freeLockCount(product);
    ASSERT_TRUE(counted.hasValue());
    EXPECT_EQ(*counted, *before + 1);
    {
        // The product is free, so the time-out plays no part; what matters is that a timed lock
        // raises the count like an immediate one.
        const ProductLock timed = locker().lock(product, "Timed", 10ms);
    }
    {
        const ProductLock retried = locker().lock(product, "Retried", 2, 1ms);
    }
    const ProductLock last = locker().lock(product, "Last");
    EXPECT_NE(last.generation(), *counted);
    // If `before` is 5, "Next" has generation 5 and `counted` is 6. "Timed" then takes 6,
    // "Retried" 7 and "Last" 8, which is `counted` + 2.
    EXPECT_EQ(last.generation(), *counted + 2);
}

TEST(ProductLockerTest, TimedLockSucceedsAtThePollAfterTheRelease)
{
    service_library::LogCapture capture(8, {std::string(productLockerChannel)});
    const ProductId product("21");
    const std::string waiting = "The product 21 is already locked. Will wait and attempt to lock 'Waiter' again.";
    // The holder lets go only once the waiter has found the product locked and begun to wait.
    LockerTestDelayedRelease holder(product, [&capture, &waiting] { return capture.contains(waiting); });
    const auto start = std::chrono::steady_clock::now();
    ProductLock lock = locker().lock(product, "Waiter", 60s);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(holder.released());
    EXPECT_LT(waited, 30s);  // taken at a poll after the release, not at the end of the time-out
    EXPECT_TRUE(locker().verifyLock(lock, product));
    // The waiting line is logged once for the whole wait, not at each poll.
    EXPECT_EQ(capture.count(waiting), 1u);
}

// A time-out of zero means no limit, not an immediate failure.
TEST(ProductLockerTest, TimedLockWithZeroTimeoutWaitsAsLongAsNeeded)
{
    const ProductId product("22");
    // Taken before the holder exists, so the whole 250 ms hold falls inside the measured span.
    // Starting the clock afterwards could miss part of the hold if this thread is slow to
    // continue.
    const auto start = std::chrono::steady_clock::now();
    LockerTestDelayedRelease holder(product, 250ms);
    ProductLock lock = locker().lock(product, "Patient", 0ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_TRUE(locker().verifyLock(lock, product));
}

TEST(ProductLockerTest, TimedLockGivesUpWithTheTimeoutAsRoot)
{
    const ProductId product("23");
    ProductLock held = locker().lock(product, "Holder");
    try {
        locker().lock(product, "Waiter", 100ms);
        ADD_FAILURE() << "the timed lock succeeded";
    } catch (const ProductLockError& error) {
        EXPECT_EQ(error.message(),
                  "Failed locking product 23. Exceeded the maximum amount of time, 100 ms, to wait for the lock.");
        // message() holds the outer text alone, while what() also contains the text of the root
        // cause.
        EXPECT_NE(std::string(error.what()).find("The waiting timeout was triggered."), std::string::npos);
    }
    // The failed attempt must leave the existing holder's lock untouched.
    EXPECT_TRUE(locker().verifyLock(held, product));
}

// Each row gives a number of retries and the waiting lines expected for it. With 3 retries the
// lines report 0, 1 and 2 retries done and the call lasts at least 60 ms. With 0 retries there is
// still one line, reporting 0, and one wait of 20 ms.
TEST(ProductLockerTest, RetriedLockLogsEachCountAndFailsAfterItsTries)
{
    struct Row {
        unsigned char retries;
        std::size_t expectedLines;
    };
    const ProductId product("24");
    ProductLock held = locker().lock(product, "Holder");
    for (const Row& row : {Row{0, 1}, Row{3, 3}}) {
        // A new capture for each row, so lines of the earlier row are not counted again.
        service_library::LogCapture capture(8, {std::string(productLockerChannel)});
        const auto start = std::chrono::steady_clock::now();
        try {
            locker().lock(product, "Retrier", row.retries, 20ms);
            ADD_FAILURE() << "the retried lock succeeded";
        } catch (const ProductLockError& error) {
            EXPECT_EQ(error.message(), "Failed locking product 24. Exceeded maximum number of attempts, " +
                                           std::to_string(row.retries) + ".");
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms * row.expectedLines);
        // The retried lock quotes the product id in its waiting line; the timed lock's line does
        // not.
        EXPECT_EQ(capture.count("The product '24' is already locked. Will wait for it to be released having done "),
                  row.expectedLines);
        for (std::size_t count = 0; count < row.expectedLines; ++count) {
            EXPECT_TRUE(capture.contains("having done " + std::to_string(count) + " retries."));
        }
    }
    EXPECT_TRUE(locker().verifyLock(held, product));
}

TEST(ProductLockerTest, RetriedLockTakesAFreeProduct)
{
    const ProductId product("25");
    ProductLock lock = locker().lock(product, "Retrier", 10, 1000ms);
    EXPECT_TRUE(locker().verifyLock(lock, product));
}

// Eight threads compete for one product with the immediate lock, which refuses instead of waiting.
// Each of the 16000 cycles must end as either a success or a refusal.
TEST(ProductLockerTest, ConcurrentCyclesNeverGiveTwoHolders)
{
    const ProductId product("99");
    constexpr int threadCount = 8;
    constexpr int cycles = 2000;
    std::atomic<int> holders{0};
    std::atomic<int> doubleHolds{0};
    std::atomic<int> successes{0};
    std::atomic<int> refusals{0};
    std::atomic<int> otherFailures{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            const std::string name = "Worker " + std::to_string(index);
            for (int cycle = 0; cycle < cycles; ++cycle) {
                try {
                    ProductLock lock = locker().lock(product, name);
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another thread was inside its lock at the same time.
                    if (holders.fetch_add(1) != 0) {
                        ++doubleHolds;
                    }
                    ++successes;
                    // Must come before `lock` is destroyed at the end of the try block; otherwise
                    // the next holder could still see the count at 1 and report a double hold.
                    holders.fetch_sub(1);
                } catch (const ProductLockError&) {
                    ++refusals;
                } catch (...) {
                    // Counted rather than passed on, since an exception leaving a thread function
                    // terminates the process.
                    ++otherFailures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(doubleHolds.load(), 0);
    EXPECT_EQ(otherFailures.load(), 0);
    EXPECT_EQ(successes.load() + refusals.load(), threadCount * cycles);
    EXPECT_GT(successes.load(), 0);
    EXPECT_FALSE(locker().isLocked(product));
}

TEST(ProductManagementErrorsTest, TextsOfTheErrorClasses)
{
    const ProductId seven("7");
    EXPECT_EQ(ProductLockError(seven, "").message(), "Failed locking product 7.");
    EXPECT_EQ(ProductLockError(seven, "Why.").message(), "Failed locking product 7. Why.");
    // With a root cause, the space after the first sentence stays even when the reason is empty;
    // without one, as in the first check, it is left out. ProductNotFoundError keeps it in the
    // check below that has no root cause.
    EXPECT_EQ(ProductLockError(seven, "", std::runtime_error("root")).message(), "Failed locking product 7. ");
    EXPECT_EQ(ProductLockError("As given").message(), "As given");
    EXPECT_EQ(ProductNotFoundError(seven, "").message(), "The product '7' was not found. ");
    EXPECT_EQ(ProductNotFoundError(seven, "Gone.", std::runtime_error("root")).message(),
              "The product '7' was not found. Gone.");
    EXPECT_EQ(ProductUninstallError("Could not.").message(), "Could not.");
}

// Ids are cut from blocks of random bytes; across several blocks each is a fresh version-4 UUID.
TEST(ProductLockerTest, LockIdsAreDistinctRandomUuids)
{
    std::set<std::string> ids;
    for (int index = 0; index < 700; ++index) {
        // The handle goes at the end of each pass, so the locks are taken one after another, on
        // products 900000 to 900699.
        const ProductLock lock = locker().lock(ProductId(std::to_string(900000 + index)), "Ids");
        EXPECT_EQ(lock.lockId().version(), Poco::UUID::UUID_RANDOM);
        EXPECT_EQ(lock.lockId().variant(), 2);
        EXPECT_NE(lock.lockId(), Poco::UUID::null());
        ids.insert(lock.lockId().toString());
    }
    // The set drops duplicates, so a size of 700 means no id came up twice.
    EXPECT_EQ(ids.size(), 700U);
}

}  // namespace
}  // namespace tolvan::product_management
