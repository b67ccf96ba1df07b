#pragma once

#include "external_platforms/PluginState.h"
#include "external_platforms_fundamentals/Feature.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"

#include <string>
#include <vector>

namespace tolvan::external_platforms {

// What the pages show of one plug-in, under the names of the keys they show it by. A plug-in counts
// as installed exactly when it has an installed version. A plain value.
struct PluginDetails {
    std::string pluginId;
    fundamentals::SupportedPlatform pluginPlatform = fundamentals::SupportedPlatform();
    PluginState pluginState = PluginState::Stopped;
    external_platforms_fundamentals::PluginSupportType supportType =
        static_cast<external_platforms_fundamentals::PluginSupportType>(0);
    fundamentals::Optional<fundamentals::Version> installedVersion;
    fundamentals::Optional<std::string> pluginName;
    fundamentals::Optional<std::string> userName;
    fundamentals::Optional<std::string> userId;
    fundamentals::Optional<external_platforms_fundamentals::Feature> supportedFeatures;
    std::vector<external_platforms_fundamentals::Subscription> subscriptions;

    friend bool operator==(const PluginDetails&, const PluginDetails&) = default;
};

}  // namespace tolvan::external_platforms
