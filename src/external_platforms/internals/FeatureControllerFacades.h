#pragma once

// The feature controllers not built yet, as the external platforms controller sees them: their
// constructors, their signals and slots, their names. They do no work of their own yet: their
// features are not served, and a started plug-in is connected to nothing of theirs.

#include "communication/ActionPublisherInterface.h"
#include "external_platforms/internals/FeatureController.h"
#include "external_platforms/internals/PlatformsSyncScheduler.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/PlatformInterface.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "fundamentals/GameReleaseKey.h"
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
class RequestSender;
}  // namespace tolvan::http
namespace tolvan::preferences {
class Preferences;
}

namespace tolvan::external_platforms::internals {

class PluginInformationProvider;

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
