/*
 * Checks the registry of typed message queues and the push functions for game-data changes that
 * rely on it. A guard object registers a queue under an id for as long as it lives, and the
 * registry hands out weak references to that queue. The registry is one shared instance, so the
 * tests keep their guards in local scopes and leave no queue behind for the next test. Refusals
 * are compared by the short text of the error.
 */
#include "message_queues/GameDataChangedPush.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>

#include <vector>

namespace tolvan::communication {
namespace {

using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;

// Only a TracedError is turned into text; another exception passes through and fails the calling
// test.
std::string messageQueuesErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const error_handling::TracedError& error) {
        return error_handling::shortErrorMessage(error);
    }
    return "no error";
}

// Pops until tryPop gives nothing, so the events come back in the order they were popped and a
// later drain sees only what was pushed since.
std::vector<GameDataChangedEvent> messageQueuesDrain(fundamentals::ConcurrentQueue<GameDataChangedEvent>& queue)
{
    std::vector<GameDataChangedEvent> events;
    while (auto event = queue.tryPop()) {
        events.push_back(std::move(*event));
    }
    return events;
}

TEST(MessageQueuesRegistryTest, RefusesDoubleRegistrationsUnknownIdsAndOtherElementTypes)
{
    auto& registry = MessageQueuesRegistry::Instance();
    {
        // Both guards end with this inner block, which lets the checks after it see that the ids
        // are free again.
        const MessageQueueRegisteringGuard<GameDataChangedEvent> gameData(MessageQueueId::GameDataChanged);
        const MessageQueueRegisteringGuard<Poco::JSON::Object> metrics(MessageQueueId::Metrics);
        EXPECT_TRUE(registry.isRegistered(MessageQueueId::GameDataChanged));

        // The second guard throws in its constructor, so its destructor does not run and cannot
        // unregister the first guard's queue; the check after this one confirms that the first
        // queue is still in place.
        EXPECT_EQ(messageQueuesErrorOf([] {
                      const MessageQueueRegisteringGuard<GameDataChangedEvent> again(MessageQueueId::GameDataChanged);
                  }),
                  "Attempted to register queue that was registered.");
        EXPECT_EQ(registry.queue<GameDataChangedEvent>(MessageQueueId::GameDataChanged).lock(), gameData.queue());

        // Metrics is registered for Poco::JSON::Object here, so asking for it with another element
        // type is refused. DiskSizeImport has no guard in this block and stands for an unknown id
        // in the two checks that follow.
        EXPECT_EQ(messageQueuesErrorOf([&] { registry.queue<GameDataChangedEvent>(MessageQueueId::Metrics); }),
                  "Attempted to access queue that was created for another type.");
        EXPECT_EQ(messageQueuesErrorOf([&] { registry.queue<GameReleaseKey>(MessageQueueId::DiskSizeImport); }),
                  "Attempted to access queue that wasn't registered");
        EXPECT_EQ(messageQueuesErrorOf([&] { registry.unregisterQueue(MessageQueueId::DiskSizeImport); }),
                  "Attempted to unregister queue that wasn't registred.");
    }
    EXPECT_FALSE(registry.isRegistered(MessageQueueId::GameDataChanged));
    EXPECT_FALSE(registry.isRegistered(MessageQueueId::Metrics));
}

TEST(MessageQueuesRegistryTest, AWeakReferenceLocksToNothingOnceTheGuardIsGone)
{
    std::weak_ptr<fundamentals::ConcurrentQueue<GameReleaseKey>> queue;
    {
        const MessageQueueRegisteringGuard<GameReleaseKey> guard(MessageQueueId::DiskSizeImport);
        // This reference outlives the guard. Being weak, it does not keep the queue alive, so
        // lock() must give null after the block.
        queue = MessageQueuesRegistry::Instance().queue<GameReleaseKey>(MessageQueueId::DiskSizeImport);
        EXPECT_NE(queue.lock(), nullptr);
    }
    EXPECT_EQ(queue.lock(), nullptr);
}

TEST(GameDataChangedPushTest, PushesOneEventPerCallWithTheWholeSetOfKeys)
{
    const MessageQueueRegisteringGuard<GameDataChangedEvent> guard(MessageQueueId::GameDataChanged);
    const GameReleaseKey first("qov_1");
    const GameReleaseKey second("qov_2");
    const GameReleaseKey third("steam_3");

    // An empty set of keys must add no event at all, not an event without keys.
    message_queues::pushGameTimeTrackingGameDataChangedForGrks({});
    EXPECT_TRUE(messageQueuesDrain(*guard.queue()).empty());

    message_queues::pushGameTimeTrackingGameDataChangedForGrks({first, second, third});
    message_queues::pushProductSettingsChangedForGrk(first);
    message_queues::pushProductSettingsChangedForGrk(first);
    message_queues::pushGameDataChangedForGrk(GameDataChangedReason::GameClosed, second);
    message_queues::pushAvailableOperationsGameDataChangedForGrk(third);

    const auto events = messageQueuesDrain(*guard.queue());
    ASSERT_EQ(events.size(), 5U);
    EXPECT_EQ(events[0].gameReleaseKeys, (std::set<GameReleaseKey>{first, second, third}));
    EXPECT_EQ(events[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GameTimeTracking});
    EXPECT_EQ(events[1].gameReleaseKeys, std::set<GameReleaseKey>{first}) << "pushes are not merged";
    EXPECT_EQ(events[2].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::ProductSettingsChanged});
    EXPECT_EQ(events[3].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::GameClosed});
    EXPECT_EQ(events[4].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::AvailableOperationsChanged});
}

TEST(GameDataChangedPushTest, WithoutTheQueueOnlyTheProductSettingsPushStaysQuiet)
{
    EXPECT_NO_THROW(message_queues::pushProductSettingsChangedForGrk(GameReleaseKey("qov_1")));
    // No guard lives in this test, so the id is free and the ownership push fails with the
    // registry's own lookup error.
    EXPECT_EQ(messageQueuesErrorOf([] { message_queues::pushOwnershipChangedForGrk(GameReleaseKey("qov_1")); }),
              "Attempted to access queue that wasn't registered");
}

}  // namespace
}  // namespace tolvan::communication
