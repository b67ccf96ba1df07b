/*
 * Fills in the base problem report for a failed archive download; all the work is done in the
 * constructor's initializer list, and the class adds no state of its own.
 */
#include "plugin_platform/internals/PlugInDownloadFailure.h"

#include <fmt/format.h>

namespace tolvan::plugin_platform::internals {
namespace {

fundamentals::Optional<std::string>
downloadFailurePluginIdText(const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId)
{
    // An unknown id stays absent in the report; dereferencing the empty Optional below is thereby
    // avoided.
    if (!pluginId.hasValue()) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{}", *pluginId);
}

}  // namespace

// The fields passed as nullOpt are left without a value in this kind of report.
PlugInDownloadFailure::PlugInDownloadFailure(
    fundamentals::SupportedPlatform platform,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion)
    : ExternalIntegrationsFailedType("plug-in_download_failure", std::move(platform), fundamentals::nullOpt,
                                     downloadFailurePluginIdText(pluginId), std::move(pluginVersion),
                                     fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt)
{
}

PlugInDownloadFailure::~PlugInDownloadFailure() = default;

}  // namespace tolvan::plugin_platform::internals
