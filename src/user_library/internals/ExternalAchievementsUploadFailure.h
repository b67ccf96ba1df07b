#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

namespace tolvan::user_library::internals {

// The report of an upload of imported achievements that failed: subtype
// "achievements-upload-failure" with the platform, the plug-in and its version when known, and
// the release key.
class ExternalAchievementsUploadFailure : public problem_reports::ExternalIntegrationsFailedType {
public:
    ExternalAchievementsUploadFailure(const fundamentals::SupportedPlatform& platform,
                                      const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                                      const fundamentals::Optional<fundamentals::Version>& pluginVersion,
                                      const fundamentals::GameReleaseKey& key);
};

}  // namespace tolvan::user_library::internals
