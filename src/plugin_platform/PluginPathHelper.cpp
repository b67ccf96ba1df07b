#include "plugin_platform/PluginPathHelper.h"

#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/PathAlgorithms.h"

#include <fmt/format.h>

namespace tolvan::plugin_platform {

namespace {

std::string pluginFileName(const external_platforms_fundamentals::PluginInfo& info)
{
    if (!isPlainPluginId(info.id)) {
        throw error_handling::TracedError(fmt::format("Plugin id {} cannot name a plugin folder", info.id));
    }
    return fmt::format("{}_{}", info.id.platform(), info.id.id());
}

}  // namespace

bool isPlainPluginPathComponent(std::string_view text)
{
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

bool isPlainPluginId(const external_platforms_fundamentals::PluginId& id)
{
    return isPlainPluginPathComponent(id.platform().str()) && isPlainPluginPathComponent(id.id());
}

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

namespace tolvan::plugin_platform {

std::string PluginPathHelper::installedPluginManifestFile(const external_platforms_fundamentals::PluginInfo& info) const
{
    return fundamentals::path_algorithms::appendPath(installedPluginFolder(info), "manifest.json");
}

std::string
PluginPathHelper::downloadedPluginManifestFile(const external_platforms_fundamentals::PluginInfo& info) const
{
    return fundamentals::path_algorithms::appendPath(downloadedPluginFolder(info), "manifest.json");
}

}  // namespace tolvan::plugin_platform
