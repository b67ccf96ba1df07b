#pragma once

// The lifecycle, authentication and feature controllers as the external platforms controller sees
// them: their constructors, their signals and slots, their names. They do no work of their own yet:
// the plug-ins' features are not served, and a started plug-in is connected to nothing.

#include "communication/ActionPublisherInterface.h"
#include "communication/ActionVisitor.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms/internals/PlatformsSyncScheduler.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/PluginInfo.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
class RequestSender;
}  // namespace tolvan::http
namespace tolvan::plugin_platform {
class PluginManagerInterface;
}
namespace tolvan::preferences {
class Preferences;
}
namespace tolvan::scheduling {
class OperationExecutor;
}

namespace tolvan::external_platforms::internals {

class PluginDetailsCache;
class PluginInformationProvider;

// Turns what happens to the plug-ins into plug-in states and actions.
class PluginLifecycleController : public QObject,
                                  public communication::ActionVisitor,
                                  public communication::ActionPublisherInterface {
    Q_OBJECT

public:
    PluginLifecycleController(Platforms& platforms, PluginDetailsCache& detailsCache,
                              plugin_platform::PluginManagerInterface& pluginManager,
                              communication::ActionPublisherInterface& publisher, std::function<bool()> isUserSignedIn,
                              std::function<bool(const fundamentals::SupportedPlatform&)> isPlatformDuringDisconnect);
    ~PluginLifecycleController() override;

    void initializePlugins();
    void execute(const communication::Action& action);
    void setPluginOffline(const external_platforms_fundamentals::PluginId& id);
    void reauthenticateOfflinePlugins();

    using ActionPublisherInterface::publishAction;
    void publishAction(std::unique_ptr<communication::Action> action) override;
    using ActionVisitor::visit;
    void visit(const OwnedGamesImportedAction& action) override;

signals:
    void pluginStarted(const tolvan::external_platforms_fundamentals::PluginId& pluginId,
                       std::weak_ptr<tolvan::external_platforms_fundamentals::PlatformInterface> platform,
                       bool startedSilently);
    void pluginStopped(const tolvan::external_platforms_fundamentals::PluginId& pluginId);
    void restartRequested(const tolvan::external_platforms_fundamentals::PluginId& pluginId);

public slots:
    void onPlatformLoginAborted(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformLoginError(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformLoginLost(const tolvan::fundamentals::SupportedPlatform& platform);
    void onPlatformAlreadyLoggedIn(const tolvan::fundamentals::SupportedPlatform& platform,
                                   const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                   const tolvan::fundamentals::Optional<std::string>& userName, bool silent);
    void onPlatformLoginSuccess(const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                const tolvan::fundamentals::Optional<std::string>& userName, bool silent);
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
    void removePlugin(const tolvan::external_platforms_fundamentals::PluginId& id);

private:
    Platforms& m_platforms;
    PluginDetailsCache& m_detailsCache;
    [[maybe_unused]] plugin_platform::PluginManagerInterface& m_pluginManager;
    communication::ActionPublisherInterface& m_publisher;
    std::function<bool()> m_isUserSignedIn;
    std::function<bool(const fundamentals::SupportedPlatform&)> m_isPlatformDuringDisconnect;
};

// Logs the accounts on other platforms in and out.
class AuthenticationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    AuthenticationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                             scheduling::OperationExecutor& executor, http::AuthenticatedRequestSender& sender,
                             const PluginInformationProvider& provider);
    ~AuthenticationController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void platformLoginAborted(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformLoginError(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformLoginLost(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformAlreadyLoggedIn(const tolvan::fundamentals::SupportedPlatform& platform,
                                 const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                                 const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void platformLoginSuccess(const tolvan::external_platforms_fundamentals::ExternalUserId& userId,
                              const tolvan::fundamentals::Optional<std::string>& userName, bool silentLogin);
    void platformLoggedOut(const tolvan::fundamentals::SupportedPlatform& platform);
    void platformUserDataRetrieved(const tolvan::fundamentals::SupportedPlatform& platform,
                                   tolvan::fundamentals::Optional<std::string> userId,
                                   tolvan::fundamentals::Optional<std::string> userName);

private:
    [[maybe_unused]] scheduling::OperationExecutor& m_executor;
    [[maybe_unused]] http::AuthenticatedRequestSender& m_sender;
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class ChatController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ChatController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                   const PluginInformationProvider& provider);
    ~ChatController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class ExternalGameCompatibilityController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ExternalGameCompatibilityController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                        const PluginInformationProvider& provider);
    ~ExternalGameCompatibilityController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

// Owns the platforms sync scheduler and hands it every client remote configuration.
class ImportationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    ImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                          http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                          unsigned long long userId, const PluginInformationProvider& provider);
    ~ImportationController() override;

    using FeatureController::visit;
    void visit(const communication::RemoteConfigRetrievedAction& action) override;
    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void installedGamesImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        const tolvan::external_platforms_fundamentals::PlatformLocalGamesImportErrorReason& reason);
    void
    ownedGamesImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                          const tolvan::external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason& reason);
    void gameClosed(const tolvan::fundamentals::GameReleaseKey& closedGame,
                    std::set<tolvan::fundamentals::GameReleaseKey> runningGames);

public slots:
    void onGameInstallationStarted(const tolvan::fundamentals::GameReleaseKey& key);
    void onGameLaunchStarted(const tolvan::fundamentals::GameReleaseKey& key);

private:
    [[maybe_unused]] unsigned long long m_userId;
    [[maybe_unused]] const PluginInformationProvider& m_provider;
    std::set<fundamentals::GameReleaseKey> m_installationStarted;
    std::set<fundamentals::GameReleaseKey> m_launchStarted;
    PlatformsSyncScheduler m_syncScheduler;
};

class UserImportationController : public QObject, public FeatureController {
    Q_OBJECT

public:
    UserImportationController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                              const PluginInformationProvider& provider);
    ~UserImportationController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void friendsImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                            const tolvan::external_platforms_fundamentals::PlatformFriendsImportErrorReason& reason);
    void userInfoImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                             const tolvan::external_platforms_fundamentals::PlatformUsersImportErrorReason& reason);

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class PresenceController : public QObject, public FeatureController {
    Q_OBJECT

public:
    PresenceController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                       const PluginInformationProvider& provider);
    ~PresenceController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class GameLibrarySettingsController : public QObject, public FeatureController {
    Q_OBJECT

public:
    GameLibrarySettingsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                  unsigned long long userId, const PluginInformationProvider& provider);
    ~GameLibrarySettingsController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void gameLibrarySettingsImportError(
        const tolvan::fundamentals::GameReleaseKey& key,
        const tolvan::external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason& reason);
    void gameLibrarySettingsStartImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        const tolvan::external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason& reason);

private:
    [[maybe_unused]] unsigned long long m_userId;
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class SubscriptionsController : public QObject, public FeatureController {
    Q_OBJECT

public:
    SubscriptionsController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                            preferences::Preferences& preferences, unsigned long long userId,
                            const PluginInformationProvider& provider);
    ~SubscriptionsController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void subscriptionsImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        const tolvan::external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason& reason);

private:
    [[maybe_unused]] preferences::Preferences& m_preferences;
    [[maybe_unused]] unsigned long long m_userId;
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class SubscriptionGamesController : public QObject, public FeatureController {
    Q_OBJECT

public:
    SubscriptionGamesController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                                preferences::Preferences& preferences, unsigned long long userId,
                                const PluginInformationProvider& provider);
    ~SubscriptionGamesController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

signals:
    void subscriptionGamesStartImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        const tolvan::external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason& reason);

private:
    [[maybe_unused]] preferences::Preferences& m_preferences;
    [[maybe_unused]] unsigned long long m_userId;
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

class LocalSizeController : public QObject, public FeatureController {
    Q_OBJECT

public:
    LocalSizeController(communication::ActionPublisherInterface& publisher, Platforms& platforms,
                        const PluginInformationProvider& provider);
    ~LocalSizeController() override;

    void connectPlatformToSignals(external_platforms_fundamentals::PlatformInterface& platform) override;

private:
    [[maybe_unused]] const PluginInformationProvider& m_provider;
};

}  // namespace tolvan::external_platforms::internals
