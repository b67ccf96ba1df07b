#pragma once

namespace tolvan::fundamentals {
class GameReleaseKey;
}

namespace tolvan::communication::message_queues {

// Announces that the product settings of the release changed to the consumers of game-data
// changes. Does nothing while no queue of such changes is registered; never fails.
void pushProductSettingsChangedForGrk(const fundamentals::GameReleaseKey& key) noexcept;

}  // namespace tolvan::communication::message_queues
