#pragma once

#include "communication/ActionPublisherInterface.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/ExternalAccount.h"
#include "external_platforms/internals/PluginRemoteConfiguration.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace tolvan::plugin_platform {
class PluginManagerInterface;
}

namespace tolvan::external_platforms::internals {

class Platforms;
class PluginDetailsCache;

// Decides when a plug-in starts: on the user's request (StartPluginAction), and by itself ("silent"
// start) for the linked accounts once the plug-in list, the client user's sign-in, the linked
// accounts and the remote configuration are all known. A silent start takes an official plug-in of
// a backend-login platform whose account is trusted, or a plug-in this user signed in with before
// whose credentials are still stored. The remote configuration can block platforms or plug-ins.
// Registers started platforms. The platforms thread only; no lock.
class PluginsStartupTriggers : public QObject,
                               public communication::ActionVisitor,
                               public communication::ActionPublisherInterface {
    Q_OBJECT

public:
    using AvailablePlugins =
        std::unordered_map<external_platforms_fundamentals::PluginId, external_platforms_fundamentals::AvailablePlugin>;
    using DisconnectCheck = std::function<bool(const fundamentals::SupportedPlatform&)>;

    // The map is the lifecycle controller's, shared; every referenced object outlives the triggers.
    PluginsStartupTriggers(Platforms& platforms, AvailablePlugins& availablePlugins, PluginDetailsCache& detailsCache,
                           plugin_platform::PluginManagerInterface& pluginManager,
                           communication::ActionPublisherInterface& publisher, DisconnectCheck isPlatformDisconnecting);
    ~PluginsStartupTriggers() override;

    // The wait for an account being unlinked: every 250 ms for at most 10 s by default.
    void setDisconnectWait(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock,
                           std::chrono::milliseconds interval, std::chrono::milliseconds timeout);

    void connectPluginManager();

    using ActionVisitor::visit;
    void visit(const communication::QovAuthenticationSuccessAction& action) override;
    void visit(const StartPluginAction& action) override;
    void visit(const ExternalAccountsUpdatedAction& action) override;
    void visit(const communication::RemoteConfigRetrievedAction& action) override;

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;

    // Every start of a plug-in, silent or requested (pages, restarts): taken or refused by the one
    // decision of decidePluginStart, by the plug-in's state.
    void startPlugin(const external_platforms_fundamentals::PluginId& id, bool silently);
    void tryToStartKnownPlugins(const std::vector<ExternalAccount>& accounts, const AvailablePlugins& available);
    bool areRequirementsMet() const;

    const fundamentals::Optional<PluginRemoteConfiguration>& remoteConfiguration() const
    {
        return m_remoteConfiguration;
    }

signals:
    void pluginStarted(const tolvan::external_platforms_fundamentals::PluginId& id,
                       std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface> platform,
                       bool startedSilently);
    void restartPlugin(const tolvan::external_platforms_fundamentals::PluginId& id);
    void removePlugin(const tolvan::external_platforms_fundamentals::PluginId& id);
    // A start asked for while a stop of the plug-in is under way: to be asked again once it ended.
    void startAfterStop(const tolvan::external_platforms_fundamentals::PluginId& id);

public slots:
    void onPlatformStarted(std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface> platform,
                           const tolvan::external_platforms_fundamentals::PluginInfo& info);
    void onPlatformStartFailed(const tolvan::external_platforms_fundamentals::PluginInfo& info);
    void onGetPluginsStateFinished(const std::set<tolvan::external_platforms_fundamentals::AvailablePlugin>& plugins);

private:
    // The requirement check: when all four are known, the silent start of the given accounts.
    void startKnownPluginsIfReady(const std::vector<ExternalAccount>& accounts);

    Platforms& m_platforms;
    PluginDetailsCache& m_detailsCache;
    AvailablePlugins& m_availablePlugins;
    plugin_platform::PluginManagerInterface& m_pluginManager;
    communication::ActionPublisherInterface& m_publisher;
    fundamentals::Optional<std::vector<ExternalAccount>> m_globalExternalAccounts;
    DisconnectCheck m_isPlatformDisconnecting;
    bool m_pluginsFetched = false;
    bool m_qovUserAuthenticated = false;
    fundamentals::Optional<PluginRemoteConfiguration> m_remoteConfiguration;
    const fundamentals::SimpleClock<std::chrono::steady_clock>* m_waitClock;
    std::chrono::milliseconds m_waitInterval{250};
    std::chrono::milliseconds m_waitTimeout{10000};
};

}  // namespace tolvan::external_platforms::internals
