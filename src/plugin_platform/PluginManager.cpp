#include "plugin_platform/PluginManager.h"

#include <utility>

namespace tolvan::plugin_platform {

PluginManagerInterface::~PluginManagerInterface() = default;

PluginManager::PluginManager(const fundamentals::PauseSignal& /*pauseSignal*/, std::string pluginsRoot,
                             std::vector<std::string> searchFolders, std::string interpreterPath,
                             std::string runnerScriptPath, std::function<unsigned long long()> userId,
                             KeyValueStorageFactory& /*storageFactory*/, std::string /*text*/, std::string logsFolder)
    : m_locations{std::move(pluginsRoot), std::move(searchFolders), std::move(interpreterPath),
                  std::move(runnerScriptPath), std::move(logsFolder)},
      m_userId(std::move(userId))
{
}

PluginManager::~PluginManager() = default;

}  // namespace tolvan::plugin_platform
