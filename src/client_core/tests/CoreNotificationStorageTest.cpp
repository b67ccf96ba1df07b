#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/GameViewManagementListener.h"
#include "client_core/InitializationData.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/PauseState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::ProductId;

// Records every call it hears as "<interface>:<text>:<number>".
class StorageTestListener final : public GameViewManagementListener, public CoreStatusListener {
public:
    std::vector<std::string> calls;

    void onCloudSyncProgressUpdate(const ProductId& productId, unsigned int progress) override
    {
        calls.push_back("progress:" + productId.str() + ":" + std::to_string(progress));
    }
    void onCloudSyncFinished(const ProductId& productId) override { calls.push_back("finished:" + productId.str()); }
    void onClientPageInitializationReady() override {}
    void onApiStatusChanged(const tolvan::connectivity::ApiStatus&) override {}
    void onInternetConnectionStateChanged(const bool& connected) override
    {
        calls.push_back(std::string("connection:") + (connected ? "on" : "off"));
    }
    void onPauseStateChanged(const tolvan::fundamentals::PauseState&) override {}
    void onCoreInitialized(const InitializationData&) override {}
    void onShutdownPreparationComplete() override {}
};

// Hears only the status interface.
class StorageTestStatusListener final : public CoreStatusListener {
public:
    int connections = 0;
    void onApiStatusChanged(const tolvan::connectivity::ApiStatus&) override {}
    void onInternetConnectionStateChanged(const bool&) override { ++connections; }
    void onPauseStateChanged(const tolvan::fundamentals::PauseState&) override {}
    void onCoreInitialized(const InitializationData&) override {}
    void onShutdownPreparationComplete() override {}
};

// A callable too large to be held in the notification itself.
struct StorageTestLargeCall {
    std::array<unsigned int, 32> numbers{};
    std::shared_ptr<int> token;
    void operator()(GameViewManagementListener* listener) const
    {
        listener->onCloudSyncProgressUpdate(ProductId("large"), numbers.front() + numbers.back());
    }
};

// The kinds of callables a notification may hold: every one is delivered with its own arguments,
// in order, and destroyed exactly once, whether it is held in the notification or on the heap.
struct StorageTestKind {
    const char* name;
    bool holdsToken;
    std::function<CoreNotificationBase(unsigned int sequence, const std::shared_ptr<int>& token)> make;
    std::function<std::string(unsigned int sequence)> expected;
};

std::vector<StorageTestKind> storageTestKinds()
{
    return {
        {"without captures", false,
         [](unsigned int, const std::shared_ptr<int>&) {
             return makeCoreNotification<CoreStatusListener>(
                 [](CoreStatusListener* listener) { listener->onInternetConnectionStateChanged(true); });
         },
         [](unsigned int) { return std::string("connection:on"); }},
        {"with a number", false,
         [](unsigned int sequence, const std::shared_ptr<int>&) {
             return makeCoreNotification<GameViewManagementListener>([sequence](GameViewManagementListener* listener) {
                 listener->onCloudSyncProgressUpdate(ProductId("n"), sequence);
             });
         },
         [](unsigned int sequence) { return "progress:n:" + std::to_string(sequence); }},
        {"with a text and a shared object", true,
         [](unsigned int sequence, const std::shared_ptr<int>& token) {
             return makeCoreNotification<GameViewManagementListener>(
                 [text = std::string(40, 'x'), sequence, token](GameViewManagementListener* listener) {
                     listener->onCloudSyncProgressUpdate(ProductId(text.substr(0, 3)), sequence + *token);
                 });
         },
         [](unsigned int sequence) { return "progress:xxx:" + std::to_string(sequence + 5); }},
        {"too large to be held inline", true,
         [](unsigned int sequence, const std::shared_ptr<int>& token) {
             StorageTestLargeCall call;
             call.numbers.front() = sequence;
             call.numbers.back() = 1;
             call.token = token;
             return makeCoreNotification<GameViewManagementListener>(call);
         },
         [](unsigned int sequence) { return "progress:large:" + std::to_string(sequence + 1); }},
        {"a function object", true,
         [](unsigned int sequence, const std::shared_ptr<int>& token) {
             std::function<void(GameViewManagementListener*)> call = [sequence,
                                                                      token](GameViewManagementListener* listener) {
                 listener->onCloudSyncFinished(ProductId(std::to_string(sequence)));
             };
             return makeCoreNotification<GameViewManagementListener>(std::move(call));
         },
         [](unsigned int sequence) { return "finished:" + std::to_string(sequence); }},
    };
}

TEST(CoreNotificationStorageTest, EveryKindOfCallIsDeliveredInOrderAndDestroyedOnce)
{
    // More than one block of storage, so that a batch runs across blocks.
    constexpr unsigned int count = 700;
    for (const StorageTestKind& kind : storageTestKinds()) {
        SCOPED_TRACE(kind.name);
        const auto token = std::make_shared<int>(5);
        CoreNotificationQueue queue;
        StorageTestListener listener;
        queue.addListener(listener);
        std::vector<std::string> expected;
        for (unsigned int sequence = 0; sequence < count; ++sequence) {
            queue.enqueue(kind.make(sequence, token));
            expected.push_back(kind.expected(sequence));
        }
        queue.dispatch();
        EXPECT_EQ(listener.calls, expected);
        EXPECT_EQ(token.use_count(), 1) << "every delivered notification is gone with its arguments";

        // The same notifications, made again, reach the listener alike through dispatchIfApplicable,
        // as copies, and after a move; the one moved from is empty and does nothing.
        listener.calls.clear();
        for (unsigned int sequence = 0; sequence < 3; ++sequence) {
            CoreNotificationBase original = kind.make(sequence, token);
            CoreNotificationBase copy = original;
            CoreNotificationBase moved = std::move(original);
            original.dispatchIfApplicable(listener);
            copy.dispatchIfApplicable(listener);
            moved.dispatchIfApplicable(listener);
            queue.enqueue(std::move(original));
            queue.enqueue(std::move(moved));
            queue.dispatch();
        }
        std::vector<std::string> thrice;
        for (unsigned int sequence = 0; sequence < 3; ++sequence) {
            thrice.insert(thrice.end(), 3, kind.expected(sequence));
        }
        EXPECT_EQ(listener.calls, thrice);
        EXPECT_EQ(token.use_count(), 1);

        // Refused after the shut-down, and left undelivered when the queue goes: destroyed either way.
        {
            CoreNotificationQueue closing;
            closing.enqueue(kind.make(1, token));
            closing.enqueueAndShutdown(kind.make(2, token));
            closing.enqueue(kind.make(3, token));
            EXPECT_EQ(token.use_count(), kind.holdsToken ? 3 : 1) << "the refused notification is destroyed at once";
        }
        EXPECT_EQ(token.use_count(), 1);
    }
}

// The queue's batch finds each listener's interface once; its answers are those of
// dispatchIfApplicable, listener by listener and notification by notification.
TEST(CoreNotificationStorageTest, AMixedBatchGivesTheAnswersOfDispatchIfApplicable)
{
    const auto token = std::make_shared<int>(5);
    std::vector<CoreNotificationBase> made;
    const std::vector<StorageTestKind> kinds = storageTestKinds();
    for (unsigned int sequence = 0; sequence < 600; ++sequence) {
        // Runs of one kind broken up now and then, as the core's threads send them.
        made.push_back(kinds[(sequence / 7 + sequence % 3) % kinds.size()].make(sequence, token));
    }

    StorageTestListener direct;
    StorageTestStatusListener directStatus;
    for (CoreNotificationBase& notification : made) {
        notification.dispatchIfApplicable(direct);
        notification.dispatchIfApplicable(directStatus);
    }

    CoreNotificationQueue queue;
    StorageTestListener queued;
    StorageTestStatusListener queuedStatus;
    queue.addListener(queued);
    queue.addListener(queuedStatus);
    for (CoreNotificationBase& notification : made) {
        queue.enqueue(std::move(notification));
    }
    queue.dispatch();
    EXPECT_EQ(queued.calls, direct.calls);
    EXPECT_EQ(queuedStatus.connections, directStatus.connections);
    EXPECT_GT(directStatus.connections, 0);
    made.clear();
    EXPECT_EQ(token.use_count(), 1);
}

// Notes where its callable lies when it is called.
struct StorageTestPlaceCall {
    std::vector<const void*>* places;
    void operator()(CoreStatusListener* listener) const
    {
        places->push_back(this);
        listener->onInternetConnectionStateChanged(true);
    }
};

// Notifications are made on the core's threads and run on the main thread: the storage of one
// batch takes the next ones instead of the queue growing round after round.
TEST(CoreNotificationStorageTest, NotificationsMadeOnOtherThreadsReuseTheStorageOfEarlierBatches)
{
    constexpr int perRound = 3000;
    constexpr int rounds = 8;
    CoreNotificationQueue queue;
    StorageTestStatusListener listener;
    queue.addListener(listener);
    std::vector<const void*> places;
    std::set<const void*> distinct;
    std::vector<std::size_t> distinctAfterRound;
    for (int round = 0; round < rounds; ++round) {
        std::thread producer([&queue, &places] {
            for (int index = 0; index < perRound; ++index) {
                queue.enqueue(makeCoreNotification<CoreStatusListener>(StorageTestPlaceCall{&places}));
            }
        });
        producer.join();
        queue.dispatch();
        distinct.insert(places.begin(), places.end());
        places.clear();
        distinctAfterRound.push_back(distinct.size());
    }
    EXPECT_EQ(listener.connections, perRound * rounds);
    // The blocks of storage come back in another order, so a second round may lay its
    // notifications elsewhere in them; from then on nothing new is taken.
    EXPECT_EQ(distinctAfterRound.back(), distinctAfterRound[1]);
    EXPECT_LE(distinct.size(), static_cast<std::size_t>(2 * perRound));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A dispatched notification's storage is off limits until another notification takes it.
TEST(CoreNotificationStorageDeathTest, ADispatchedNotificationCannotBeUsed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CoreNotificationQueue queue;
            StorageTestStatusListener listener;
            queue.addListener(listener);
            std::vector<const void*> places;
            queue.enqueue(makeCoreNotification<CoreStatusListener>(StorageTestPlaceCall{&places}));
            queue.dispatch();
            *static_cast<volatile unsigned char*>(const_cast<void*>(places.front())) = 1;
        },
        "use-after-poison");
}
#endif
#endif

}  // namespace
}  // namespace TolvanClient
