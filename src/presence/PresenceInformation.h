#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "presence/Presence.h"

namespace tolvan::presence {

// The user's presence and the game now played, as the parts that report it read them.
struct PresenceInformation {
    Presence presence = Presence::Online;
    fundamentals::Optional<fundamentals::GameReleaseKey> gamePlayed;
};

}  // namespace tolvan::presence
