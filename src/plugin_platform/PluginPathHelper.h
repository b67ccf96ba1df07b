#pragma once

#include <string>

namespace tolvan::external_platforms_fundamentals {
struct PluginInfo;
}

namespace tolvan::plugin_platform {

// Where the files of plug-ins live below one root: "downloaded" holds each plug-in's archive, its
// version file and its unpacked folder, "installed" the folder it runs from. Every name is
// "{platform}_{identifier}". A plain value; nothing is created or checked.
class PluginPathHelper {
public:
    explicit PluginPathHelper(const std::string& root);

    const std::string& downloadedPluginsFolder() const { return m_downloaded; }
    const std::string& installedPluginsFolder() const { return m_installed; }

    std::string downloadedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string installedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string downloadedPluginArchiveFilename(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string downloadedPluginArchiveVersionFilename(const external_platforms_fundamentals::PluginInfo& info) const;

private:
    std::string m_downloaded;
    std::string m_installed;
};

}  // namespace tolvan::plugin_platform
