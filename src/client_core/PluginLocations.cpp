/*
 * Builds the plug-in paths purely as text: nothing is looked up on disk, and ".." is kept rather
 * than resolved. pluginLocations takes the executable's folder, derives the layout's own paths
 * from it and adds the user's folder last.
 */
#include "client_core/PluginLocations.h"

#include <initializer_list>

namespace TolvanClient {
namespace {

std::string parentFolderOfPluginPath(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes are dropped first, so "/a/b/" gives "/a" and not "/a/b"; the size test
    // keeps a lone "/" from becoming empty.
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/app" the slash is the root itself, and cutting before it would leave an empty path.
    if (slash == 0) {
        return "/";
    }
    return trimmed.substr(0, slash);
}

std::string joinPluginPath(std::string base, std::initializer_list<const char*> parts)
{
    for (const char* part : parts) {
        // Adds a slash only where one is missing, so "/" and "Plugins" give "/Plugins".
        if (base.empty() || base.back() != '/') {
            base += '/';
        }
        base += part;
    }
    return base;
}

}  // namespace

PluginLocations pluginLocations(PluginLayout layout, const std::string& executablePath,
                                const std::string& userPluginsFolder, const std::string& interpreterSetting)
{
    PluginLocations locations;
    const std::string executableFolder = parentFolderOfPluginPath(executablePath);
    if (layout == PluginLayout::MacBundle) {
        const std::string contents = parentFolderOfPluginPath(executableFolder);
        locations.searchFolders.push_back(joinPluginPath(contents, {"Resources", "Plugins"}));
        locations.interpreter =
            joinPluginPath(contents, {"Frameworks", "Python.framework", "Versions", "Current", "bin", "python"});
        locations.runnerScript = joinPluginPath(contents, {"Resources", "plugin_runner.py"});
    } else {
        // For "/opt/x/bin/app" this is "/opt/x/bin/../share/tolvan".
        const std::string shared = joinPluginPath(executableFolder, {"..", "share", "tolvan"});
        locations.searchFolders.push_back(joinPluginPath(shared, {"Plugins"}));
        locations.interpreter = interpreterSetting.empty() ? std::string(defaultPluginInterpreter) : interpreterSetting;
        locations.runnerScript = joinPluginPath(shared, {"plugin_runner.py"});
    }
    locations.searchFolders.push_back(userPluginsFolder);
    return locations;
}

}  // namespace TolvanClient
