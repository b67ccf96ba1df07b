#pragma once

#include "fundamentals/Optional.h"
#include "user_library/GamePiecesSink.h"

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace tolvan::ui {
class ProductPresentationData;
struct LauncherModeProduct;
}  // namespace tolvan::ui

// What the proxy decides while it runs the sequence that follows the core's initialisation, kept
// apart so that each rule reads on its own.
namespace TolvanClient::proxy_initialization {

// The configuration's two time-outs of one priority, each empty when not overridden.
struct SinkTimeoutOverride {
    tolvan::fundamentals::Optional<std::chrono::milliseconds> lastAdd;
    tolvan::fundamentals::Optional<std::chrono::milliseconds> totalWait;
};
// Low, normal and high, in that order.
using SinkTimeoutOverrides = std::array<SinkTimeoutOverride, 3>;

// The defaults with every override that holds a value put in its place, each logged at Info
// level. Throws std::out_of_range when the defaults lack one of the three priorities.
tolvan::user_library::GamePiecesSink::PrioritySettings
gamePiecesSinkSettings(tolvan::user_library::GamePiecesSink::PrioritySettings defaults,
                       const SinkTimeoutOverrides& overrides);
// The overrides of "config.json".
SinkTimeoutOverrides configuredSinkTimeoutOverrides();

// A launcher-mode game is imported from its folder when it is the store's own, the folder is
// given and no installed product has its id.
bool importsLauncherProduct(const tolvan::ui::LauncherModeProduct& product,
                            const std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>>& installed);

}  // namespace TolvanClient::proxy_initialization
