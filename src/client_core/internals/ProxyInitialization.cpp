#include "client_core/internals/ProxyInitialization.h"

#include "data_pieces/DataPieceQuerySource.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"
#include "ui/LauncherModeProduct.h"
#include "ui/ProductPresentationData.h"

#include <algorithm>

namespace TolvanClient::proxy_initialization {

using tolvan::data_pieces::PieceResponsePriority;
using tolvan::service_library::Logger;

tolvan::user_library::GamePiecesSink::PrioritySettings
gamePiecesSinkSettings(tolvan::user_library::GamePiecesSink::PrioritySettings defaults,
                       const SinkTimeoutOverrides& overrides)
{
    constexpr std::array<PieceResponsePriority, 3> priorities = {
        PieceResponsePriority::Low, PieceResponsePriority::Normal, PieceResponsePriority::High};
    for (std::size_t index = 0; index < priorities.size(); ++index) {
        const auto priority = priorities[index];
        auto& settings = defaults.at(priority);
        const auto& override = overrides[index];
        if (override.lastAdd) {
            Logger::Info("Overriding game pieces sink 'last add timeout' for priority={}. New timeout: {}ms.", priority,
                         override.lastAdd->count());
            settings.lastAddTimeoutMs = override.lastAdd->count();
        }
        if (override.totalWait) {
            Logger::Info("Overriding game pieces sink 'total wait timeout' for priority={}. New timeout: {}ms.",
                         priority, override.totalWait->count());
            settings.totalWaitTimeoutMs = override.totalWait->count();
        }
    }
    return defaults;
}

SinkTimeoutOverrides configuredSinkTimeoutOverrides()
{
    namespace config = tolvan::preferences::config_preferences;
    return {
        SinkTimeoutOverride{config::gamePiecesSinkLastAddTimeoutLow(), config::gamePiecesSinkTotalWaitTimeoutLow()},
        SinkTimeoutOverride{config::gamePiecesSinkLastAddTimeoutNormal(),
                            config::gamePiecesSinkTotalWaitTimeoutNormal()},
        SinkTimeoutOverride{config::gamePiecesSinkLastAddTimeoutHigh(), config::gamePiecesSinkTotalWaitTimeoutHigh()}};
}

bool importsLauncherProduct(const tolvan::ui::LauncherModeProduct& product,
                            const std::vector<std::shared_ptr<tolvan::ui::ProductPresentationData>>& installed)
{
    if (product.releaseKey.platform() != tolvan::fundamentals::known_platform::Qov || product.gamePath.empty()) {
        return false;
    }
    const auto productId = tolvan::fundamentals::tryToProductId(product.releaseKey);
    if (!productId) {
        return false;
    }
    return std::none_of(installed.begin(), installed.end(),
                        [&](const auto& data) { return data != nullptr && data->productId() == *productId; });
}

}  // namespace TolvanClient::proxy_initialization
