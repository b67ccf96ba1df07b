#pragma once

#include "fundamentals/SupportedPlatformBasedId.h"

#include <functional>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// The id of a plug-in: the platform it serves and the plug-in's own identifier (a GUID text for the plug-ins the client
// knows). Written "pluginID/{platform}_{id}". A plain value.
class PluginId : public fundamentals::SupportedPlatformBasedId<PluginId> {
public:
    // Any id text is accepted, the empty one included.
    PluginId(fundamentals::SupportedPlatform platform, std::string id);

    static const std::string& idPrefix();
    static const std::string& idSeparator();
};

}  // namespace tolvan::external_platforms_fundamentals

template <>
struct std::hash<tolvan::external_platforms_fundamentals::PluginId>
    : tolvan::fundamentals::SupportedPlatformBasedIdHash<tolvan::external_platforms_fundamentals::PluginId> {
};

template <>
struct fmt::formatter<tolvan::external_platforms_fundamentals::PluginId>
    : fmt::formatter<
          tolvan::fundamentals::SupportedPlatformBasedId<tolvan::external_platforms_fundamentals::PluginId>> {
};
