#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"

#include <functional>
#include <utility>

namespace tolvan::external_platforms::internals {

// Which plug-in serves a platform and which version of it is installed, for the problem reports of
// the feature controllers. Empty answers where nothing is known; never throws of its own.
class PluginInformationProvider {
public:
    using IdFunction = std::function<fundamentals::Optional<external_platforms_fundamentals::PluginId>(
        const fundamentals::SupportedPlatform&)>;
    using VersionFunction =
        std::function<fundamentals::Optional<fundamentals::Version>(const fundamentals::SupportedPlatform&)>;

    PluginInformationProvider(IdFunction id, VersionFunction version)
        : m_id(std::move(id)), m_version(std::move(version))
    {
    }

    fundamentals::Optional<external_platforms_fundamentals::PluginId>
    id(const fundamentals::SupportedPlatform& platform) const
    {
        return m_id(platform);
    }
    fundamentals::Optional<fundamentals::Version> version(const fundamentals::SupportedPlatform& platform) const
    {
        return m_version(platform);
    }

private:
    IdFunction m_id;
    VersionFunction m_version;
};

}  // namespace tolvan::external_platforms::internals
