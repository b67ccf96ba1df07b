#pragma once

#include "fundamentals/ProductId.h"

#include <string>

namespace tolvan::ui {

// An accepted invitation to a multiplayer match: the game, its client id within the store's game
// services, the match's connect string and who invited.
struct MultiplayerSessionInfo {
    fundamentals::ProductId productId;
    std::string clientId;
    std::string connectionString;
    unsigned long long inviteSenderId = 0;
};

}  // namespace tolvan::ui
