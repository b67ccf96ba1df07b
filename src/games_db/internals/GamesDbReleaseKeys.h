#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"

#include <string>

namespace tolvan::games_db::internals {

// Where in an answer a release key was named.
enum class GamesDbKeySource { GameReleases, ReleaseDlcs };

// The key of the platform and product id texts. A key that cannot be formed (an empty platform,
// an id of blanks) is logged and empty; with a platform it is also reported, both as the older
// "Unknown-Platform" report and as an unknown-platform integration failure. Whether the reports
// go out never changes the result.
fundamentals::Optional<fundamentals::GameReleaseKey>
formGamesDbReleaseKey(const std::string& platform, const std::string& productId,
                      const fundamentals::GameReleaseKey& answerKey, GamesDbKeySource source);

}  // namespace tolvan::games_db::internals
