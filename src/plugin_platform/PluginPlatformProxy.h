#pragma once

#include "external_platforms_fundamentals/Platform.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "fundamentals/KeyValueStorage.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/SupportedPlatform.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tolvan::plugin_platform {

namespace internals {
class JsonRpcDispatcher;
class PluginAuthenticationCache;
class PluginAuthenticationProxy;
class PluginOwnedGamesProxy;
class PluginAchievementsProxy;
class PluginFriendsProxy;
class PluginUserInfosProxy;
class PluginGameTimeProxy;
class PluginLocalGamesProxy;
class PluginGameLauncherProxy;
class PluginGameInstallerProxy;
class PluginGameUninstallerProxy;
class PluginChatProxy;
class PluginPlatformClientKillerProxy;
class PluginPlatformClientLauncherProxy;
class PluginGameLibrarySettingsProxy;
class PluginOsCompatibilityProxy;
class PluginPresenceProxy;
class PluginLocalSizeProxy;
class PluginSubscriptionsProxy;
class PluginSubscriptionGamesProxy;
}  // namespace internals

class PluginPlatformProxyShutdownListener {
public:
    virtual ~PluginPlatformProxyShutdownListener() = default;
    virtual void onShutdownSuccess() = 0;
    virtual void onShutdownFailure() = 0;
};

class PluginPlatformProxyOperationalStateListener {
public:
    virtual ~PluginPlatformProxyOperationalStateListener() = default;
    virtual void onNotResponding() = 0;
};

// A started plug-in as a platform of the client: the features it declared, one feature proxy per
// kind of work over its dispatcher, pings every 5 s while someone listens for a plug-in that stops
// answering, and its shut-down. Owns the dispatcher; no dispatcher step runs once it is gone. On
// the thread of the plug-in manager's processing step.
class PluginPlatformProxy : public external_platforms_fundamentals::Platform {
public:
    class PingListener;
    class ShutdownListener;

    PluginPlatformProxy(external_platforms_fundamentals::PluginInfo pluginInfo,
                        fundamentals::KeyValueStorage& credentialStorage,
                        const std::function<unsigned long long()>& userIdProvider,
                        std::shared_ptr<internals::JsonRpcDispatcher> dispatcher,
                        fundamentals::SimpleClock<std::chrono::steady_clock>& clock);
    ~PluginPlatformProxy() override;

    // Once, right after construction: the platform, its features and every feature proxy.
    void Initialize(fundamentals::SupportedPlatform platform, external_platforms_fundamentals::Feature features);

    // Before Initialize these throw TracedError "Plugin platform is not initialized yet".
    const std::string& name() const override;
    const fundamentals::SupportedPlatform& platform() const override;
    external_platforms_fundamentals::Feature supportedFeatures() const override;
    const std::string& logChannelName() const override;

    external_platforms_fundamentals::AchievementsImporter& achievementsImporter() override;
    external_platforms_fundamentals::Authentication& authentication() override;
    external_platforms_fundamentals::Chat& chat() override;
    external_platforms_fundamentals::FriendsImporter& friendsImporter() override;
    external_platforms_fundamentals::GameInstaller& gameInstaller() override;
    external_platforms_fundamentals::GameLauncher& gameLauncher() override;
    external_platforms_fundamentals::GameLibrarySettingsImporter& gameLibrarySettingsImporter() override;
    external_platforms_fundamentals::GameTimeImporter& gameTimeImporter() override;
    external_platforms_fundamentals::GameUninstaller& gameUninstaller() override;
    external_platforms_fundamentals::LocalGamesImporter& localGamesImporter() override;
    external_platforms_fundamentals::LocalSizeImporter& localSizeImporter() override;
    external_platforms_fundamentals::OsCompatibilityImporter& osCompatibilityImporter() override;
    external_platforms_fundamentals::OwnedGamesImporter& ownedGamesImporter() override;
    external_platforms_fundamentals::PlatformClientKiller& platformClientKiller() override;
    external_platforms_fundamentals::PlatformClientLauncher& platformClientLauncher() override;
    external_platforms_fundamentals::PresenceImporter& presenceImporter() override;
    external_platforms_fundamentals::SubscriptionGamesImporter& subscriptionGamesImporter() override;
    external_platforms_fundamentals::SubscriptionsImporter& subscriptionsImporter() override;
    external_platforms_fundamentals::UsersImporter& usersImporter() override;

    // The ping step, then the dispatcher's step.
    void processData() override;
    // Cancels every call, then asks the plug-in to shut down within 1000 ms.
    void Shutdown(std::shared_ptr<PluginPlatformProxyShutdownListener> listener);
    // Pings run while a listener is set.
    void setOperationalStateListener(const std::shared_ptr<PluginPlatformProxyOperationalStateListener>& listener);

private:
    template <typename T>
    T& initialized(const std::shared_ptr<T>& object) const;

    external_platforms_fundamentals::PluginInfo pluginInfo_;
    std::unique_ptr<internals::PluginAuthenticationCache> authenticationCache_;
    const std::function<unsigned long long()>& userIdProvider_;
    std::shared_ptr<internals::JsonRpcDispatcher> dispatcher_;
    bool pingNow_ = true;
    fundamentals::SimpleClock<std::chrono::steady_clock>& clock_;
    std::chrono::steady_clock::time_point lastPingTime_;
    std::chrono::seconds pingInterval_{5};
    int timeoutedPings_ = 0;
    std::shared_ptr<PluginPlatformProxyOperationalStateListener> operationalStateListener_;
    fundamentals::Optional<std::string> name_;
    fundamentals::Optional<std::string> logChannelName_;
    fundamentals::Optional<fundamentals::SupportedPlatform> platform_;
    fundamentals::Optional<external_platforms_fundamentals::Feature> supportedFeatures_;

    std::shared_ptr<internals::PluginAuthenticationProxy> m_authentication;
    std::shared_ptr<internals::PluginOwnedGamesProxy> m_ownedGames;
    std::shared_ptr<internals::PluginAchievementsProxy> m_achievements;
    std::shared_ptr<internals::PluginFriendsProxy> m_friends;
    std::shared_ptr<internals::PluginUserInfosProxy> m_users;
    std::shared_ptr<internals::PluginGameTimeProxy> m_gameTime;
    std::shared_ptr<internals::PluginLocalGamesProxy> m_localGames;
    std::shared_ptr<internals::PluginGameLauncherProxy> m_launcher;
    std::shared_ptr<internals::PluginGameInstallerProxy> m_installer;
    std::shared_ptr<internals::PluginGameUninstallerProxy> m_uninstaller;
    std::shared_ptr<internals::PluginChatProxy> m_chat;
    std::shared_ptr<internals::PluginPlatformClientKillerProxy> m_clientKiller;
    std::shared_ptr<internals::PluginPlatformClientLauncherProxy> m_clientLauncher;
    std::shared_ptr<internals::PluginGameLibrarySettingsProxy> m_librarySettings;
    std::shared_ptr<internals::PluginOsCompatibilityProxy> m_osCompatibility;
    std::shared_ptr<internals::PluginPresenceProxy> m_presence;
    std::shared_ptr<internals::PluginLocalSizeProxy> m_localSize;
    std::shared_ptr<internals::PluginSubscriptionsProxy> m_subscriptions;
    std::shared_ptr<internals::PluginSubscriptionGamesProxy> m_subscriptionGames;
};

}  // namespace tolvan::plugin_platform
