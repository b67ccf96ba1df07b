#pragma once

#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/Optional.h"
#include "fundamentals/Version.h"

#include <QMetaType>
#include <QObject>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {

// The one object through which the client uses integration plug-ins: it lists them, keeps them
// current, starts and stops them, and reports every change of a plug-in's life as a signal. All
// operations and signals belong to one thread; listeners connect directly.
class PluginManagerInterface : public QObject {
    Q_OBJECT

public:
    // Registers the signals' parameter types, should a receiver connect across threads.
    PluginManagerInterface();
    ~PluginManagerInterface() override;

    virtual void enablePlatformNotifying(bool enable) = 0;
    // The answer comes as getAvailablePluginsFinished.
    virtual void getAvailablePlugins() = 0;
    // Throws TracedError while a check is in progress.
    virtual void checkInstalledPluginsUpdatesAndDownload() = 0;
    virtual unsigned long long userId() const = 0;
    // Throws TracedError when the plug-in is already in the running list.
    virtual bool startPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo) = 0;
    // Throws TracedError when the plug-in is not in the running list.
    virtual void stopPlugin(const external_platforms_fundamentals::PluginInfo& pluginInfo) = 0;
    virtual void processData() = 0;
    virtual bool hasStoredCredentials(unsigned long long userId,
                                      const external_platforms_fundamentals::PluginId& pluginId) = 0;
    virtual void removeStoredCredentials(unsigned long long userId,
                                         external_platforms_fundamentals::PluginId pluginId) = 0;
    virtual fundamentals::Optional<fundamentals::Version>
    findInstalledPluginVersion(const external_platforms_fundamentals::PluginId& pluginId) const = 0;

signals:
    // A plug-in answered its capabilities and got its cache: the platform is its proxy.
    void platformStarted(std::weak_ptr<external_platforms_fundamentals::PlatformInterface> platform,
                         const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // A plug-in that had to be downloaded or installed first is installed and about to be launched.
    void platformDownloaded(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    void platformStartFailed(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // The plug-in's process ended or was killed; gracefully only when it ended by itself after a
    // shutdown request.
    void platformStopped(const external_platforms_fundamentals::PluginInfo& pluginInfo, bool stoppedGracefully);
    // The third missed ping in a row, and every one after it.
    void platformNotResponding(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // Part of the contract; the manager never emits these three.
    void platformAdded(const external_platforms_fundamentals::AvailablePlugin& availablePlugin);
    void platformRemoved(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    void platformChanged(const external_platforms_fundamentals::PluginInfo& pluginInfo);
    // At the end of every catalogue request, successful or not.
    void
    getAvailablePluginsFinished(const std::set<external_platforms_fundamentals::AvailablePlugin>& availablePlugins);
    // A version check ended with downloaded updates.
    void pluginsToUpdate(const std::set<external_platforms_fundamentals::PluginInfo>& pluginToUpdate);
};

}  // namespace tolvan::plugin_platform

Q_DECLARE_METATYPE(std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface>)
Q_DECLARE_METATYPE(tolvan::external_platforms_fundamentals::PluginInfo)
Q_DECLARE_METATYPE(tolvan::external_platforms_fundamentals::AvailablePlugin)
Q_DECLARE_METATYPE(std::set<tolvan::external_platforms_fundamentals::AvailablePlugin>)
Q_DECLARE_METATYPE(std::set<tolvan::external_platforms_fundamentals::PluginInfo>)
