#pragma once

#include "plugin_platform/KeyValueStorageFactory.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tolvan::fundamentals {
class PauseSignal;
}

namespace tolvan::plugin_platform {

class PluginManagerInterface {
public:
    virtual ~PluginManagerInterface();
    virtual std::vector<std::string> searchFolders() const = 0;
};

// Finds, starts and stops the plug-ins of the other platforms. Starting plug-in processes is not
// served yet: it keeps the locations it was given, so that they can be checked.
class PluginManager : public PluginManagerInterface {
public:
    struct Locations {
        std::string pluginsRoot;
        std::vector<std::string> searchFolders;
        std::string interpreter;
        std::string runnerScript;
        std::string logsFolder;
    };

    PluginManager(const fundamentals::PauseSignal& pauseSignal, std::string pluginsRoot,
                  std::vector<std::string> searchFolders, std::string interpreterPath, std::string runnerScriptPath,
                  std::function<unsigned long long()> userId, KeyValueStorageFactory& storageFactory, std::string text,
                  std::string logsFolder);
    ~PluginManager() override;

    std::vector<std::string> searchFolders() const override { return m_locations.searchFolders; }
    const Locations& locations() const { return m_locations; }
    // Any thread: the signed-in user's id, asked of the source each time.
    unsigned long long userId() const { return m_userId(); }

private:
    Locations m_locations;
    std::function<unsigned long long()> m_userId;
};

}  // namespace tolvan::plugin_platform
