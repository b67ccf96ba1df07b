#include "client_core/internals/CoreNotificationPool.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/InitializationData.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/PauseState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace TolvanClient {
namespace {

namespace pool = internals::core_notification_pool;

// Counts the connection reports it is given on the main thread.
class PoolTestListener final : public CoreStatusListener {
public:
    void onApiStatusChanged(const tolvan::connectivity::ApiStatus& /*status*/) override {}
    void onInternetConnectionStateChanged(const bool& /*connected*/) override { ++reports; }
    void onPauseStateChanged(const tolvan::fundamentals::PauseState& /*state*/) override {}
    void onCoreInitialized(const InitializationData& /*data*/) override {}
    void onShutdownPreparationComplete() override {}
    int reports = 0;
};

TEST(CoreNotificationPoolTest, ABlockFreedIsTheNextOneTakenOnTheSameThread)
{
    void* first = pool::allocate(48);
    std::memset(first, 0x5a, pool::usableSize);
    pool::deallocate(first, 48);
    void* again = pool::allocate(40);
    EXPECT_EQ(again, first);
    pool::deallocate(again, 40);

    // Larger objects are the allocator's: usable whole and given back to it.
    void* large = pool::allocate(pool::usableSize + 1);
    std::memset(large, 0x5a, pool::usableSize + 1);
    EXPECT_NE(large, first);
    pool::deallocate(large, pool::usableSize + 1);
}

// Notifications are made on the core's threads and freed on the main thread: the blocks travel
// back to the threads that make the next ones instead of the pool growing round after round.
TEST(CoreNotificationPoolTest, NotificationsMadeOnOtherThreadsReuseTheBlocksTheMainThreadFreed)
{
    constexpr int perRound = 3000;
    constexpr int rounds = 8;
    CoreNotificationQueue queue;
    PoolTestListener listener;
    queue.addListener(listener);
    std::set<const void*> addresses;
    for (int round = 0; round < rounds; ++round) {
        std::vector<const void*> made;
        std::thread producer([&queue, &made] {
            for (int index = 0; index < perRound; ++index) {
                auto* notification = makeCoreNotification<CoreStatusListener>(
                    [](CoreStatusListener* target) { target->onInternetConnectionStateChanged(true); });
                made.push_back(notification);
                queue.enqueue(notification);
            }
        });
        producer.join();
        addresses.insert(made.begin(), made.end());
        queue.dispatch();
    }
    EXPECT_EQ(listener.reports, perRound * rounds);
    // One round's blocks, those the main thread keeps for itself and one slab more at most.
    EXPECT_LE(addresses.size(), static_cast<std::size_t>(perRound + 3 * 1024));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A released notification's block is poisoned up to its link: using it is caught as with memory
// of the allocator.
TEST(CoreNotificationPoolDeathTest, AFreedBlockCannotBeUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* block = static_cast<volatile unsigned char*>(pool::allocate(48));
            pool::deallocate(const_cast<unsigned char*>(block), 48);
            block[0] = 1;
        },
        "use-after-poison");
}
#endif
#endif

}  // namespace
}  // namespace TolvanClient
