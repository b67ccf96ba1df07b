#pragma once

#include "client_base/GameDataChangedReason.h"
#include "fundamentals/GameReleaseKey.h"

#include <set>

// Tell the library's game-data observer that games changed, through the registered queue of
// game-data changes. Any thread. Each push throws the registry's error while that queue is not
// registered (the application registers it at start-up), except the product-settings push, which
// the database layer calls and which does nothing then. A set push with no key pushes nothing.
namespace tolvan::communication::message_queues {

using GameReleaseKeys = std::set<fundamentals::GameReleaseKey>;

void pushGameDataChangedForGrk(client_base::GameDataChangedReason reason, const fundamentals::GameReleaseKey& key);
void pushGameDataChangedForGrks(client_base::GameDataChangedReason reason, const GameReleaseKeys& keys);

void pushAvailableOperationsGameDataChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushAvailableOperationsGameDataChangedForGrk(const GameReleaseKeys& keys);
void pushWebCacheDownloadedForGrk(const fundamentals::GameReleaseKey& key);
void pushWebCacheVerificationFailedForGrk(const fundamentals::GameReleaseKey& key);
void pushGameTimeTrackingGameDataChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushGameTimeTrackingGameDataChangedForGrks(const GameReleaseKeys& keys);
void pushGamePlayGameDataChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushAchievementGameDataChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushAchievementGameDataChangedForGrks(const GameReleaseKeys& keys);
void pushCloudSavesChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushGenericGameDataChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushGenericGameDataChangedForGrk(const GameReleaseKeys& keys);
void pushProductOperationResultsChangedForGrk(const fundamentals::GameReleaseKey& key);
// Never fails: does nothing while no queue of game-data changes is registered.
void pushProductSettingsChangedForGrk(const fundamentals::GameReleaseKey& key) noexcept;
void pushProductChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushOwnershipChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushExternalGameCompatibilityChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushLocalSizeChangedForGrk(const fundamentals::GameReleaseKey& key);
void pushGameTouchDataChangedForGrk(const GameReleaseKeys& keys);
// Announces a changed postponement of the game's automatic update while the queue is registered;
// never throws, as announcing a change never fails the store.
void pushDelayedUpdateChangedForGrk(const fundamentals::GameReleaseKey& key) noexcept;

}  // namespace tolvan::communication::message_queues
