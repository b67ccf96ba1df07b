#include "plugin_platform/PluginPlatformProxy.h"

#include "error_handling/TracedError.h"
#include "plugin_platform/internals/AchievementsProxies.h"
#include "plugin_platform/internals/AuthenticationProxy.h"
#include "plugin_platform/internals/ChatProxy.h"
#include "plugin_platform/internals/GameProxies.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"
#include "plugin_platform/internals/LibraryDataProxies.h"
#include "plugin_platform/internals/SubscriptionProxies.h"
#include "plugin_platform/internals/UserProxies.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

namespace tolvan::plugin_platform {
namespace {

using service_library::Logger;

const std::string logChannelNameDefault = "Default";
constexpr std::chrono::milliseconds pingTimeout(5000);
constexpr std::chrono::milliseconds shutdownTimeout(1000);

[[noreturn]] void throwNotInitialized()
{
    throw error_handling::TracedError("Plugin platform is not initialized yet");
}

}  // namespace

class PluginPlatformProxy::PingListener : public internals::JsonRpcResponseListener {
public:
    PingListener(int& timeoutedPings, std::shared_ptr<PluginPlatformProxyOperationalStateListener> listener)
        : m_timeoutedPings(timeoutedPings), m_listener(std::move(listener))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override
    {
        Logger::Debug("PluginPlatformProxy::PingListener::responseSuccess, timeoutedPings_ == {}", m_timeoutedPings);
        m_timeoutedPings = 0;
    }
    void responseError(long long code, const internals::JsonRpcErrorInternalType&,
                       const internals::JsonRpcErrorMessage&, Poco::SharedPtr<Poco::JSON::Object>) override
    {
        Logger::Debug("PluginPlatformProxy::PingListener::responseError, timeoutedPings_ == {}, errorCode == {}",
                      m_timeoutedPings, code);
        if (code == internals::JsonRpcDispatcher::abortedCode) {
            m_timeoutedPings = 0;
            return;
        }
        const int before = m_timeoutedPings++;
        if (before >= 2 && m_listener) {
            m_listener->onNotResponding();
        }
    }

private:
    int& m_timeoutedPings;
    std::shared_ptr<PluginPlatformProxyOperationalStateListener> m_listener;
};

class PluginPlatformProxy::ShutdownListener : public internals::JsonRpcResponseListener {
public:
    explicit ShutdownListener(std::shared_ptr<PluginPlatformProxyShutdownListener> listener)
        : m_listener(std::move(listener))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (m_listener) {
            m_listener->onShutdownSuccess();
        }
    }
    void responseError(long long, const internals::JsonRpcErrorInternalType&, const internals::JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (m_listener) {
            m_listener->onShutdownFailure();
        }
    }

private:
    std::shared_ptr<PluginPlatformProxyShutdownListener> m_listener;
};

PluginPlatformProxy::PluginPlatformProxy(external_platforms_fundamentals::PluginInfo pluginInfo,
                                         fundamentals::KeyValueStorage& credentialStorage,
                                         const std::function<unsigned long long()>& userIdProvider,
                                         std::shared_ptr<internals::JsonRpcDispatcher> dispatcher,
                                         fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : Platform(logChannelNameDefault), pluginInfo_(std::move(pluginInfo)),
      authenticationCache_(std::make_unique<internals::PluginAuthenticationCache>(credentialStorage)),
      userIdProvider_(userIdProvider), dispatcher_(std::move(dispatcher)), clock_(clock), lastPingTime_(clock.now())
{
}

PluginPlatformProxy::~PluginPlatformProxy()
{
    // The feature proxies refer to the dispatcher: they go first.
    m_authentication.reset();
    m_ownedGames.reset();
    m_achievements.reset();
    m_friends.reset();
    m_users.reset();
    m_gameTime.reset();
    m_localGames.reset();
    m_launcher.reset();
    m_installer.reset();
    m_uninstaller.reset();
    m_chat.reset();
    m_clientKiller.reset();
    m_clientLauncher.reset();
    m_librarySettings.reset();
    m_osCompatibility.reset();
    m_presence.reset();
    m_localSize.reset();
    m_subscriptions.reset();
    m_subscriptionGames.reset();
}

void PluginPlatformProxy::Initialize(fundamentals::SupportedPlatform platform,
                                     external_platforms_fundamentals::Feature features)
{
    platform_ = std::move(platform);
    logChannelName_ = logChannelNameDefault;
    name_ = fmt::format("{}", *platform_);
    supportedFeatures_ = features;
    auto& dispatcher = *dispatcher_;
    const fundamentals::SupportedPlatform& ownPlatform = *platform_;

    m_authentication =
        std::make_shared<internals::PluginAuthenticationProxy>(dispatcher, *authenticationCache_, ownPlatform);
    const auto listen = [this](external_platforms_fundamentals::Authentication::Listener* listener) {
        m_authentication->registerListener(listener);
    };
    m_ownedGames = std::make_shared<internals::PluginOwnedGamesProxy>(dispatcher, ownPlatform);
    listen(m_ownedGames.get());
    m_achievements = internals::PluginAchievementsProxy::create(dispatcher, ownPlatform);
    listen(m_achievements.get());
    m_friends = internals::PluginFriendsProxy::create(dispatcher, ownPlatform);
    listen(m_friends.get());
    m_users = internals::PluginUserInfosProxy::create(dispatcher, ownPlatform);
    listen(m_users.get());
    m_gameTime = std::make_shared<internals::PluginGameTimeProxy>(dispatcher, ownPlatform);
    listen(m_gameTime.get());
    m_localGames = std::make_shared<internals::PluginLocalGamesProxy>(dispatcher, ownPlatform);
    listen(m_localGames.get());
    m_launcher = std::make_shared<internals::PluginGameLauncherProxy>(dispatcher);
    listen(m_launcher.get());
    m_installer = std::make_shared<internals::PluginGameInstallerProxy>(dispatcher);
    listen(m_installer.get());
    m_uninstaller = std::make_shared<internals::PluginGameUninstallerProxy>(dispatcher);
    listen(m_uninstaller.get());
    m_chat = internals::PluginChatProxy::create(dispatcher, ownPlatform);
    listen(m_chat.get());
    m_clientKiller = internals::PluginPlatformClientKillerProxy::create(dispatcher);
    listen(m_clientKiller.get());
    m_clientLauncher = internals::PluginPlatformClientLauncherProxy::create(dispatcher);
    listen(m_clientLauncher.get());
    m_librarySettings = std::make_shared<internals::PluginGameLibrarySettingsProxy>(dispatcher, ownPlatform);
    listen(m_librarySettings.get());
    m_osCompatibility = std::make_shared<internals::PluginOsCompatibilityProxy>(dispatcher, ownPlatform);
    listen(m_osCompatibility.get());
    m_presence = internals::PluginPresenceProxy::create(dispatcher, ownPlatform);
    listen(m_presence.get());
    m_localSize = std::make_shared<internals::PluginLocalSizeProxy>(dispatcher, ownPlatform);
    listen(m_localSize.get());
    m_subscriptions = std::make_shared<internals::PluginSubscriptionsProxy>(dispatcher);
    listen(m_subscriptions.get());
    m_subscriptionGames = std::make_shared<internals::PluginSubscriptionGamesProxy>(dispatcher, ownPlatform);
    listen(m_subscriptionGames.get());
}

template <typename T>
T& PluginPlatformProxy::initialized(const std::shared_ptr<T>& object) const
{
    if (!object) {
        throwNotInitialized();
    }
    return *object;
}

const std::string& PluginPlatformProxy::name() const
{
    if (!name_.hasValue()) {
        throwNotInitialized();
    }
    return *name_;
}

const fundamentals::SupportedPlatform& PluginPlatformProxy::platform() const
{
    if (!platform_.hasValue()) {
        throwNotInitialized();
    }
    return *platform_;
}

external_platforms_fundamentals::Feature PluginPlatformProxy::supportedFeatures() const
{
    if (!supportedFeatures_.hasValue()) {
        throwNotInitialized();
    }
    return *supportedFeatures_;
}

const std::string& PluginPlatformProxy::logChannelName() const
{
    if (!logChannelName_.hasValue()) {
        throwNotInitialized();
    }
    return *logChannelName_;
}

#define TOLVAN_PLUGIN_FEATURE_ACCESSOR(Type, accessor, member)                                                         \
    external_platforms_fundamentals::Type& PluginPlatformProxy::accessor()                                             \
    {                                                                                                                  \
        return initialized(member);                                                                                    \
    }

TOLVAN_PLUGIN_FEATURE_ACCESSOR(AchievementsImporter, achievementsImporter, m_achievements)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(Authentication, authentication, m_authentication)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(Chat, chat, m_chat)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(FriendsImporter, friendsImporter, m_friends)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(GameInstaller, gameInstaller, m_installer)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(GameLauncher, gameLauncher, m_launcher)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(GameLibrarySettingsImporter, gameLibrarySettingsImporter, m_librarySettings)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(GameTimeImporter, gameTimeImporter, m_gameTime)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(GameUninstaller, gameUninstaller, m_uninstaller)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(LocalGamesImporter, localGamesImporter, m_localGames)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(LocalSizeImporter, localSizeImporter, m_localSize)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(OsCompatibilityImporter, osCompatibilityImporter, m_osCompatibility)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(OwnedGamesImporter, ownedGamesImporter, m_ownedGames)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(PlatformClientKiller, platformClientKiller, m_clientKiller)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(PlatformClientLauncher, platformClientLauncher, m_clientLauncher)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(PresenceImporter, presenceImporter, m_presence)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(SubscriptionGamesImporter, subscriptionGamesImporter, m_subscriptionGames)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(SubscriptionsImporter, subscriptionsImporter, m_subscriptions)
TOLVAN_PLUGIN_FEATURE_ACCESSOR(UsersImporter, usersImporter, m_users)

#undef TOLVAN_PLUGIN_FEATURE_ACCESSOR

void PluginPlatformProxy::processData()
{
    if (operationalStateListener_) {
        const auto now = clock_.now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - lastPingTime_);
        if (pingNow_ || (pingInterval_.count() != 0 && elapsed >= pingInterval_)) {
            Logger::Debug("PluginPlatformProxy: Sending ping to plugin {}", pluginInfo_.id);
            dispatcher_->callMethod("ping", {},
                                    std::make_shared<PingListener>(timeoutedPings_, operationalStateListener_),
                                    pingTimeout, false);
            lastPingTime_ = now;
            pingNow_ = false;
        }
    }
    dispatcher_->processData();
}

void PluginPlatformProxy::Shutdown(std::shared_ptr<PluginPlatformProxyShutdownListener> listener)
{
    dispatcher_->cancelAllRequests();
    dispatcher_->callMethod("shutdown", {}, std::make_shared<ShutdownListener>(std::move(listener)), shutdownTimeout,
                            false);
}

void PluginPlatformProxy::setOperationalStateListener(
    const std::shared_ptr<PluginPlatformProxyOperationalStateListener>& listener)
{
    operationalStateListener_ = listener;
}

}  // namespace tolvan::plugin_platform
