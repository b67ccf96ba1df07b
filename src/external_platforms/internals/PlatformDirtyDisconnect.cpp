#include "external_platforms/internals/PlatformDirtyDisconnect.h"

#include <fmt/format.h>

#include <ostream>
#include <utility>

namespace tolvan::external_platforms::internals {

std::map<fundamentals::SupportedPlatform, bool> PlatformDirtyDisconnect::suppressedReports_;
std::mutex PlatformDirtyDisconnect::guardSuppressedReports_;

namespace {

fundamentals::Optional<std::string>
pluginIdText(const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId)
{
    if (!pluginId) {
        return fundamentals::nullOpt;
    }
    return fmt::format("{}", *pluginId);
}

}  // namespace

PlatformDirtyDisconnect::PlatformDirtyDisconnect(
    fundamentals::SupportedPlatform platform,
    const fundamentals::Optional<external_platforms_fundamentals::PluginId>& pluginId,
    fundamentals::Optional<fundamentals::Version> pluginVersion, std::string reason)
    : ExternalIntegrationsFailedType("platform_dirty_disconnect", platform, std::move(reason), pluginIdText(pluginId),
                                     std::move(pluginVersion), fundamentals::nullOpt, fundamentals::nullOpt,
                                     fundamentals::nullOpt),
      m_platform(std::move(platform))
{
}

PlatformDirtyDisconnect::~PlatformDirtyDisconnect() = default;

bool PlatformDirtyDisconnect::shouldSend() const
{
    return !isSuppressed();
}

bool PlatformDirtyDisconnect::isSuppressed() const
{
    const std::lock_guard lock(guardSuppressedReports_);
    const auto entry = suppressedReports_.find(m_platform);
    return entry != suppressedReports_.end() && entry->second;
}

void PlatformDirtyDisconnect::suppressReports(const fundamentals::SupportedPlatform& platform)
{
    const std::lock_guard lock(guardSuppressedReports_);
    suppressedReports_[platform] = true;
}

void PlatformDirtyDisconnect::resetReportSuppression(const fundamentals::SupportedPlatform& platform)
{
    const std::lock_guard lock(guardSuppressedReports_);
    suppressedReports_[platform] = false;
}

std::ostream& operator<<(std::ostream& stream, const PlatformDirtyDisconnect& report)
{
    return stream << "external integrations failed ("
                  << static_cast<const problem_reports::ExternalIntegrationsFailedType&>(report)
                  << "), platform report suppressed (" << (report.isSuppressed() ? 1 : 0) << ")";
}

}  // namespace tolvan::external_platforms::internals
