/*
 * Turns a change of one game or a set of games into an event on the registered game-data queue.
 * The named functions only choose a reason and pass it to one of two general pushes, which share a
 * helper that finds the queue and builds the event in it. A set travels as one event, not one per
 * key. The two noexcept functions check the registration first and swallow whatever is thrown,
 * while the others let errors reach the caller.
 */
#include "message_queues/GameDataChangedPush.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"

namespace tolvan::communication::message_queues {

namespace {

using client_base::GameDataChangedEvent;
using Reason = client_base::GameDataChangedReason;

// Forwards its arguments to the event's constructor, so their order and types must match one of
// the constructors of GameDataChangedEvent.
template <typename... Args>
void pushEvent(Args&&... args)
{
    // The queue is looked up on every push and locked into an owning pointer, which keeps it alive
    // until the event is in.
    const auto queue =
        MessageQueuesRegistry::Instance().queue<GameDataChangedEvent>(MessageQueueId::GameDataChanged).lock();
    // If the queue has already been destroyed, the lock gives nothing and the event is dropped
    // without an error.
    if (queue) {
        queue->emplace(std::forward<Args>(args)...);
    }
}

}  // namespace

void pushGameDataChangedForGrk(Reason reason, const fundamentals::GameReleaseKey& key)
{
    pushEvent(key, reason);
}

void pushGameDataChangedForGrks(Reason reason, const GameReleaseKeys& keys)
{
    // An empty set returns before the registry is touched, so it succeeds even while no queue is
    // registered.
    if (!keys.empty()) {
        // The event for several keys takes a set of reasons, so the single reason is wrapped; the
        // event for one key takes it bare.
        pushEvent(keys, std::set<Reason>{reason});
    }
}

void pushAvailableOperationsGameDataChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::AvailableOperationsChanged, key);
}

// Same name as the single-key form; the argument type selects this one, which posts one event for
// the whole set.
void pushAvailableOperationsGameDataChangedForGrk(const GameReleaseKeys& keys)
{
    pushGameDataChangedForGrks(Reason::AvailableOperationsChanged, keys);
}

void pushWebCacheDownloadedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::WebCacheDownloaded, key);
}

void pushWebCacheVerificationFailedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::WebCacheVerificationFailed, key);
}

void pushGameTimeTrackingGameDataChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::GameTimeTracking, key);
}

void pushGameTimeTrackingGameDataChangedForGrks(const GameReleaseKeys& keys)
{
    pushGameDataChangedForGrks(Reason::GameTimeTracking, keys);
}

void pushGamePlayGameDataChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::GamePlay, key);
}

void pushAchievementGameDataChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::Achievement, key);
}

void pushAchievementGameDataChangedForGrks(const GameReleaseKeys& keys)
{
    pushGameDataChangedForGrks(Reason::Achievement, keys);
}

void pushCloudSavesChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::CloudSaves, key);
}

void pushGenericGameDataChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::GenericGameChange, key);
}

// Takes a set despite the singular name, so an empty argument posts nothing.
void pushGenericGameDataChangedForGrk(const GameReleaseKeys& keys)
{
    pushGameDataChangedForGrks(Reason::GenericGameChange, keys);
}

void pushProductOperationResultsChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::ProductOperationResultsChanged, key);
}

void pushProductChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::ProductChanged, key);
}

void pushOwnershipChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::OwnershipChanged, key);
}

void pushExternalGameCompatibilityChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::ExternalGameCompatibilityChanged, key);
}

void pushLocalSizeChangedForGrk(const fundamentals::GameReleaseKey& key)
{
    pushGameDataChangedForGrk(Reason::LocalSizeChanged, key);
}

// This reason has only the set form here; a caller with one game passes a set of one key.
void pushGameTouchDataChangedForGrk(const GameReleaseKeys& keys)
{
    pushGameDataChangedForGrks(Reason::GameTouchChanged, keys);
}

void pushDelayedUpdateChangedForGrk(const fundamentals::GameReleaseKey& key) noexcept
{
    // An exception that left this noexcept function would end the process, so the lookup and the
    // push both stay inside the try.
    try {
        // Makes the unregistered case an ordinary quiet return. The catch is still needed, since
        // the queue can be unregistered between this check and the push, or the push itself can
        // fail.
        if (MessageQueuesRegistry::Instance().isRegistered(MessageQueueId::GameDataChanged)) {
            pushGameDataChangedForGrk(Reason::UpdateDelayChanged, key);
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): announcing a change never fails the store
    }
}

void pushProductSettingsChangedForGrk(const fundamentals::GameReleaseKey& key) noexcept
{
    try {
        // As in the delayed-update push: the check handles a queue not yet registered, and the
        // catch covers errors after it. In both cases the caller is not told that no event was
        // sent.
        if (MessageQueuesRegistry::Instance().isRegistered(MessageQueueId::GameDataChanged)) {
            pushGameDataChangedForGrk(Reason::ProductSettingsChanged, key);
        }
    } catch (...) {  // NOLINT(bugprone-empty-catch): announcing a change never fails the store
    }
}

}  // namespace tolvan::communication::message_queues
