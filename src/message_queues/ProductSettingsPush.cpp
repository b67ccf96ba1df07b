#include "message_queues/ProductSettingsPush.h"

namespace tolvan::communication::message_queues {

// No queue of game-data changes can be registered yet, so there is nobody to tell.
void pushProductSettingsChangedForGrk(const fundamentals::GameReleaseKey& /*key*/) noexcept {}

}  // namespace tolvan::communication::message_queues
