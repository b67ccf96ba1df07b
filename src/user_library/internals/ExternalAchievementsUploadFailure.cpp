#include "user_library/internals/ExternalAchievementsUploadFailure.h"

#include <fmt/format.h>

namespace tolvan::user_library::internals {
namespace {

problem_reports::ExternalIntegrationsFailure
achievementsUploadFailureValues(const fundamentals::SupportedPlatform& platform,
                                const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                                const fundamentals::Optional<fundamentals::Version>& pluginVersion,
                                const fundamentals::GameReleaseKey& key)
{
    problem_reports::ExternalIntegrationsFailure failure;
    failure.platform = platform.str();
    if (pluginId.hasValue()) {
        failure.pluginId = fmt::format("{}", *pluginId);
    }
    if (pluginVersion.hasValue()) {
        failure.pluginVersion = pluginVersion->str(true);
    }
    failure.releaseKey = key.str();
    return failure;
}

}  // namespace

ExternalAchievementsUploadFailure::ExternalAchievementsUploadFailure(
    const fundamentals::SupportedPlatform& platform,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    const fundamentals::Optional<fundamentals::Version>& pluginVersion, const fundamentals::GameReleaseKey& key)
    : ExternalIntegrationsFailedType("achievements-upload-failure",
                                     achievementsUploadFailureValues(platform, pluginId, pluginVersion, key))
{
}

}  // namespace tolvan::user_library::internals
