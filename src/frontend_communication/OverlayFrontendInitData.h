#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/SupportedPlatform.h"
#include "presence/PresenceInformation.h"
#include "website_data_legacy/ProductDetails.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::frontend_communication {

// Per platform, its connection status text and the user's name there, when known.
using PlatformConnections =
    std::unordered_map<fundamentals::SupportedPlatform, std::pair<std::string, fundamentals::Optional<std::string>>>;

// The start data of an overlay beside a running game, one JSON object: "Config" (the endpoints,
// environment, client id, operating system and logging level), "User", "Game" (the game's details,
// cloud saves, overlay, title, builds and languages), "SettingsData", the language table, whether
// downloads wait for the game, and the other platforms' connections. The game's cloud-sync record
// and builds list are read from the main database, each standing in empty when it cannot be read.
// Throws "Failed to locate the installed product." for a game that is not installed.
std::string buildOverlayFrontendInitData(const fundamentals::ProductId& productId,
                                         const fundamentals::Optional<website_data_legacy::ProductDetails>& details,
                                         preferences::Preferences& preferences, std::uint64_t userId,
                                         const std::string& userName, const std::string& avatar,
                                         const fundamentals::Optional<bool>& inGameLanguages,
                                         const fundamentals::Optional<std::vector<std::string>>& languageOptions,
                                         bool downloadsPausedByGameLaunch, const std::string& fallbackTitle,
                                         const PlatformConnections& platformConnections,
                                         const presence::PresenceInformation& presence);

}  // namespace tolvan::frontend_communication
