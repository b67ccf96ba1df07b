/*
 * Turns the optional plug-in id into text and hands it with the other values to the
 * ExternalIntegrationsFailedType base under a fixed subtype, adding no state of its own.
 */
#include "user_library/internals/ExternalAchievementsUploadFailure.h"

#include <fmt/format.h>

namespace tolvan::user_library::internals {
namespace {

fundamentals::Optional<std::string>
achievementsUploadPluginText(const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId)
{
    // An absent id stays absent, so the base can tell it from a text.
    if (!pluginId.hasValue()) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{}", *pluginId);
}

}  // namespace

// The base takes its arguments by position, so the nullOpt entries hold places and must keep their
// order.
ExternalAchievementsUploadFailure::ExternalAchievementsUploadFailure(
    const fundamentals::SupportedPlatform& platform,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    const fundamentals::Optional<fundamentals::Version>& pluginVersion, const fundamentals::GameReleaseKey& key)
    : ExternalIntegrationsFailedType("achievements-upload-failure", platform, fundamentals::nullOpt,
                                     achievementsUploadPluginText(pluginId), pluginVersion, fundamentals::nullOpt,
                                     fundamentals::nullOpt, key)
{
}

}  // namespace tolvan::user_library::internals
