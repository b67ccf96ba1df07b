#include "plugin_platform/PluginPathHelper.h"

#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/PathAlgorithms.h"

#include <fmt/format.h>

namespace tolvan::plugin_platform {

namespace {

std::string pluginFileName(const external_platforms_fundamentals::PluginInfo& info)
{
    return fmt::format("{}_{}", info.id.platform(), info.id.id());
}

}  // namespace

PluginPathHelper::PluginPathHelper(const std::string& root)
    : m_downloaded(fundamentals::path_algorithms::appendPath(root, "downloaded")),
      m_installed(fundamentals::path_algorithms::appendPath(root, "installed"))
{
}

std::string PluginPathHelper::downloadedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const
{
    return fundamentals::path_algorithms::appendPath(m_downloaded, pluginFileName(info));
}

std::string PluginPathHelper::installedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const
{
    return fundamentals::path_algorithms::appendPath(m_installed, pluginFileName(info));
}

std::string
PluginPathHelper::downloadedPluginArchiveFilename(const external_platforms_fundamentals::PluginInfo& info) const
{
    return downloadedPluginFolder(info) + ".zip";
}

std::string
PluginPathHelper::downloadedPluginArchiveVersionFilename(const external_platforms_fundamentals::PluginInfo& info) const
{
    return downloadedPluginFolder(info) + ".version";
}

}  // namespace tolvan::plugin_platform
