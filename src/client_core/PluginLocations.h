#pragma once
#include <string>
#include <vector>

namespace TolvanClient {

// Where the plug-ins of the other game platforms, their interpreter and the runner script lie,
// computed from the running executable alone so that the rows can be checked without starting one.
struct PluginLocations {
    // Searched in this order: the application's own folder first, then the user's.
    std::vector<std::string> searchFolders;
    std::string interpreter;
    std::string runnerScript;
};

enum class PluginLayout {
    // The executable lies in <contents>/MacOS; the interpreter is the bundled framework's.
    MacBundle,
    // The executable lies in <prefix>/bin; the plug-ins in <prefix>/share/tolvan and the
    // interpreter is the configured one, found on the PATH by default.
    LinuxPrefix,
};

inline constexpr const char* defaultPluginInterpreter = "python3";

// `userPluginsFolder` is the per-user plug-ins folder; `interpreterSetting` is used by the Linux
// layout only and an empty value means the default.
PluginLocations pluginLocations(PluginLayout layout, const std::string& executablePath,
                                const std::string& userPluginsFolder, const std::string& interpreterSetting);

}  // namespace TolvanClient
