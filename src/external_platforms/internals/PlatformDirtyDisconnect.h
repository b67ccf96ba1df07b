#pragma once

#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "fundamentals/Version.h"
#include "problem_reports/ExternalIntegrationsFailedType.h"

#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

namespace tolvan::external_platforms::internals {

// A platform lost or failed its login without the user asking for it. Once one report of a platform
// went out, the platform is suppressed until a successful login resets it, so one lost login is
// reported once. The suppression is process-wide and thread-safe.
class PlatformDirtyDisconnect : public problem_reports::ExternalIntegrationsFailedType {
public:
    PlatformDirtyDisconnect(fundamentals::SupportedPlatform platform,
                            const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
                            fundamentals::Optional<fundamentals::Version> pluginVersion, std::string reason);
    ~PlatformDirtyDisconnect() override;

    bool shouldSend() const override;
    bool isSuppressed() const;

    static void suppressReports(const fundamentals::SupportedPlatform& platform);
    static void resetReportSuppression(const fundamentals::SupportedPlatform& platform);

    const fundamentals::SupportedPlatform& suppressionPlatform() const { return m_platform; }

private:
    fundamentals::SupportedPlatform m_platform;

    static std::map<fundamentals::SupportedPlatform, bool> suppressedReports_;
    static std::mutex guardSuppressedReports_;
};

std::ostream& operator<<(std::ostream& stream, const PlatformDirtyDisconnect& report);

}  // namespace tolvan::external_platforms::internals
