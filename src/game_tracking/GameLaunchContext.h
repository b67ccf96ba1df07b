#pragma once

#include "fundamentals/GameReleaseKey.h"
#include "offline_products/LaunchCategory.h"

#include <string>
#include <utility>

namespace tolvan::game_tracking {

// What the tracker keeps of one launched release until its session is handed on: the release, the
// play task's category and its working directory exactly as the play task writes it (relative or
// empty ones stay so). A plain value.
class GameLaunchContext {
public:
    GameLaunchContext() = default;
    GameLaunchContext(fundamentals::GameReleaseKey gameReleaseKey, offline_products::LaunchCategory launchCategory,
                      std::string workingDirectory)
        : gameReleaseKey(std::move(gameReleaseKey)), launchCategory(launchCategory),
          workingDirectory(std::move(workingDirectory))
    {
    }

    friend bool operator==(const GameLaunchContext&, const GameLaunchContext&) = default;

    fundamentals::GameReleaseKey gameReleaseKey;
    offline_products::LaunchCategory launchCategory = offline_products::LaunchCategory::Undefined;
    std::string workingDirectory;
};

}  // namespace tolvan::game_tracking
