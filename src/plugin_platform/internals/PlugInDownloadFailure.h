#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

namespace tolvan::plugin_platform::internals {

// A plug-in's archive could not be downloaded: "plug-in_download_failure" with the platform, the
// plug-in id and the version installed, when known.
class PlugInDownloadFailure : public problem_reports::ExternalIntegrationsFailedType {
public:
    PlugInDownloadFailure(fundamentals::SupportedPlatform platform,
                          const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                          fundamentals::Optional<fundamentals::Version> pluginVersion);
    ~PlugInDownloadFailure() override;
};

}  // namespace tolvan::plugin_platform::internals
