/*
 * Supplies the prefix and separator for the written form of plug-in ids; the base class holds the
 * platform and id.
 */
#include "external_platforms_fundamentals/PluginId.h"

#include <utility>

namespace tolvan::external_platforms_fundamentals {

PluginId::PluginId(fundamentals::SupportedPlatform platform, std::string id)
    : SupportedPlatformBasedId(std::move(platform), std::move(id))
{
}

const std::string& PluginId::idPrefix()
{
    // Built on the first call; the returned reference stays valid afterwards.
    static const std::string prefix = "pluginID/";
    return prefix;
}

const std::string& PluginId::idSeparator()
{
    static const std::string separator = "_";
    return separator;
}

}  // namespace tolvan::external_platforms_fundamentals
