/*
 * Gives the update and availability steps empty bodies and makes both ways of obtaining a plug-in
 * end in failure. installAndStart and downloadInstallAndStart log an error, look the plug-in up in
 * the running list by id and mark its entry StartingFailed; when there is no such entry, the log
 * line is the whole effect.
 */
#include "plugin_platform/PluginManager.h"

#include "service_library/Logger.h"

namespace tolvan::plugin_platform {

using external_platforms_fundamentals::PluginInfo;
using service_library::Logger;

void PluginManager::processUpdateChecks() {}

void PluginManager::getAvailablePlugins() {}

void PluginManager::checkInstalledPluginsUpdatesAndDownload() {}

void PluginManager::installAndStart(const PluginInfo& pluginInfo)
{
    Logger::Error("Failed to install plugin '{}', starting failed.", pluginInfo.id);
    if (RunningPlugin* plugin = findRunningPluginById(pluginInfo.id); plugin != nullptr) {
        plugin->state = RunningPluginState::StartingFailed;
    }
}

void PluginManager::downloadInstallAndStart(const PluginInfo& pluginInfo)
{
    Logger::Error("Failed to download plugin content for plugin '{}'.", pluginInfo.id);
    if (RunningPlugin* plugin = findRunningPluginById(pluginInfo.id); plugin != nullptr) {
        plugin->state = RunningPluginState::StartingFailed;
    }
}

}  // namespace tolvan::plugin_platform
