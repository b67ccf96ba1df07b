#pragma once

#include "communication/ActionPublisherInterface.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/internals/PluginsStartupTriggers.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::plugin_platform {
class PluginManagerInterface;
}

namespace tolvan::external_platforms::internals {

class Platforms;
class PluginDetailsCache;

// Turns what happens to the integration plug-ins (downloaded, stopped or crashed, not responding,
// added, removed), to their logins and to the internet connection into plug-in states; stops,
// restarts and removes plug-ins on request, records the plug-ins the signed-in user uses, brings
// offline plug-ins back when the connection returns and reports crashes. Owns the start-up
// triggers and the map of available plug-ins both use. The platforms thread only; no lock.
class PluginLifecycleController : public QObject,
                                  public communication::ActionVisitor,
                                  public communication::ActionPublisherInterface {
    Q_OBJECT

public:
    using UserSignedInCheck = std::function<bool()>;

    // Every referenced object outlives the controller. Nothing is connected yet.
    PluginLifecycleController(Platforms& platforms, PluginDetailsCache& detailsCache,
                              plugin_platform::PluginManagerInterface& pluginManager,
                              communication::ActionPublisherInterface& publisher, UserSignedInCheck isUserSignedIn,
                              PluginsStartupTriggers::DisconnectCheck isPlatformDisconnecting);
    ~PluginLifecycleController() override;

    // Connects the plug-in manager and the triggers, then asks for the available plug-ins.
    void initializePlugins();
    // This controller's handlers, then the triggers'.
    void execute(const communication::Action& action);

    using ActionVisitor::visit;
    void visit(const OwnedGamesImportedAction& action) override;
    void visit(const ShowLoginSuccessAction& action) override;
    void visit(const StartPlatformSyncAction& action) override;
    void visit(const StopPluginAction& action) override;
    void visit(const SubscriptionsImportedAction& action) override;
    void visit(const communication::InternetConnectivityChangedAction& action) override;
    void visit(const LinkAccountFailedAction& action) override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;

    // A plug-in whose login succeeded while the client is offline.
    void setPluginOffline(const external_platforms_fundamentals::PluginId& id);
    // Asks every offline plug-in to log in again, silently.
    void reauthenticateOfflinePlugins();

    PluginsStartupTriggers& startupTriggers() { return m_startupTriggers; }
    const PluginsStartupTriggers::AvailablePlugins& availablePlugins() const { return m_availablePlugins; }
    bool isScheduledForRemoval(const external_platforms_fundamentals::PluginId& id) const
    {
        return m_pluginsToRemove.contains(id);
    }

signals:
    void pluginStarted(const tolvan::external_platforms_fundamentals::PluginId& id,
                       std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface> platform,
                       bool startedSilently);
    void pluginStopped(const tolvan::external_platforms_fundamentals::PluginId& id);
    void restartRequested(const tolvan::external_platforms_fundamentals::PluginId& id);

public slots:
    void onPlatformLoginAborted(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformLoginError(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformLoginLost(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformAlreadyLoggedIn(const tolvan::fundamentals::SupportedPlatform& platform,
                                   const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                   const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void onPlatformLoginSuccess(const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void onPlatformLoggedOut(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformUserDataRetrieved(const tolvan::fundamentals::SupportedPlatform& platform,
                                     tolvan::fundamentals::Optional<std::string> userId,
                                     tolvan::fundamentals::Optional<std::string> userName);
    void onPlatformDownloaded(const tolvan::external_platforms_fundamentals::PluginInfo& info);
    void onPlatformStopped(const tolvan::external_platforms_fundamentals::PluginInfo& info, bool stoppedOnRequest);
    void onPlatformNotResponding(const tolvan::external_platforms_fundamentals::PluginInfo& info);
    void onPlatformAdded(const tolvan::external_platforms_fundamentals::AvailablePlugin& plugin);
    void onPlatformRemoved(const tolvan::external_platforms_fundamentals::PluginInfo& info);
    void restartPlugin(const tolvan::external_platforms_fundamentals::PluginId& id);
    // The start follows the stop under way: the stop's report asks for it (restartRequested).
    void startAfterStop(const tolvan::external_platforms_fundamentals::PluginId& id);
    void removePlugin(const tolvan::external_platforms_fundamentals::PluginId& id);

private:
    bool stopPlugin(const external_platforms_fundamentals::PluginId& id, bool remove);
    std::vector<external_platforms_fundamentals::PluginInfo>
    findPluginInfo(const fundamentals::SupportedPlatform& platform) const;
    void storePlugin(const external_platforms_fundamentals::PluginId& id);

    Platforms& m_platforms;
    PluginDetailsCache& m_detailsCache;
    plugin_platform::PluginManagerInterface& m_pluginManager;
    communication::ActionPublisherInterface& m_publisher;
    PluginsStartupTriggers::AvailablePlugins m_availablePlugins;
    PluginsStartupTriggers m_startupTriggers;
    std::set<external_platforms_fundamentals::PluginId> m_pluginsToRestart;
    std::set<external_platforms_fundamentals::PluginId> m_pluginsToRemove;
    UserSignedInCheck m_isUserSignedIn;
};

}  // namespace tolvan::external_platforms::internals
