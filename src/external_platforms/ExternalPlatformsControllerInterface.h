#pragma once

#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>

namespace tolvan::external_platforms {

// What the library asks of the controller of the other platforms' plug-ins. Any thread.
class ExternalPlatformsControllerInterface {
public:
    virtual ~ExternalPlatformsControllerInterface() = default;

    // The running platform object; expired when its plug-in does not run.
    virtual std::weak_ptr<external_platforms_fundamentals::PlatformInterface>
    platform(const fundamentals::SupportedPlatform& platform) const = 0;
    virtual external_platforms_fundamentals::PluginId
    pluginId(const fundamentals::SupportedPlatform& platform) const = 0;
};

}  // namespace tolvan::external_platforms
