#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "presence/PresenceInformation.h"
#include "website_data_legacy/ProductDetails.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tolvan::preferences {
class PreferencesInterface;
}

namespace tolvan::frontend_communication {

// The start-up data an overlay receives beside a running game: the game, the user, the
// preferences it shows, the languages the game offers in game, whether the downloads wait for the
// game, the other platforms' connections and the user's presence. A JSON text; throws a standard
// exception when the details cannot be written.
std::string buildOverlayFrontendInitData(const fundamentals::ProductId& productId,
                                         const fundamentals::Optional<website_data_legacy::ProductDetails>& details,
                                         const preferences::PreferencesInterface& preferences, std::uint64_t userId,
                                         const std::string& userName, const std::string& avatarPath,
                                         const fundamentals::Optional<bool>& inGameLanguages,
                                         const fundamentals::Optional<std::vector<std::string>>& languageCodes,
                                         bool downloadsPausedByGameLaunch, const std::string& fallbackTitle,
                                         const std::map<std::string, bool>& platformsConnected,
                                         const presence::PresenceInformation& presence);

}  // namespace tolvan::frontend_communication
