#pragma once

#include <string>
#include <string_view>

namespace tolvan::external_platforms_fundamentals {
class PluginId;
struct PluginInfo;
}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::plugin_platform {

// Whether the text can name one folder below another: not empty, not "." or "..", without "/" and
// without NUL.
bool isPlainPluginPathComponent(std::string_view text);
// What a plug-in id may be: its platform and its identifier each one plain name, so that every file
// named after the plug-in (its folders, its archive, its storage) stays inside its parent folder.
// Ids read from outside (manifests, the catalogue) are refused unless they keep this rule.
bool isPlainPluginId(const external_platforms_fundamentals::PluginId& id);

// Where the files of plug-ins live below one root: "downloaded" holds each plug-in's archive, its
// version file and its unpacked folder, "installed" the folder it runs from. Every name is
// "{platform}_{identifier}"; a platform or identifier that is not one plain name (whatever produced
// the id) makes every path operation throw TracedError, so no path leads out of its folder. A plain
// value; nothing is created.
class PluginPathHelper {
public:
    explicit PluginPathHelper(const std::string& root);

    const std::string& downloadedPluginsFolder() const { return m_downloaded; }
    const std::string& installedPluginsFolder() const { return m_installed; }

    std::string downloadedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string installedPluginFolder(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string downloadedPluginArchiveFilename(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string downloadedPluginArchiveVersionFilename(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string installedPluginManifestFile(const external_platforms_fundamentals::PluginInfo& info) const;
    std::string downloadedPluginManifestFile(const external_platforms_fundamentals::PluginInfo& info) const;

private:
    std::string m_downloaded;
    std::string m_installed;
};

}  // namespace tolvan::plugin_platform
