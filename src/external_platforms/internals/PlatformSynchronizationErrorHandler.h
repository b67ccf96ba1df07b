#pragma once

#include "external_platforms_fundamentals/ErrorReasons.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"

#include <QObject>

namespace tolvan::communication {
class ActionPublisherInterface;
}

namespace tolvan::external_platforms::internals {

class Platforms;
class PluginDetailsCache;

// The feature controllers' import errors, as far as they change a plug-in: a network or backend
// failure of the owned-games import puts the plug-in offline, an authentication-required one
// marks its platform signed out. The other errors are accepted and change nothing. Platforms
// thread, direct connections.
class PlatformSynchronizationErrorHandler : public QObject {
    Q_OBJECT

public:
    PlatformSynchronizationErrorHandler(Platforms& platforms, PluginDetailsCache& detailsCache,
                                        communication::ActionPublisherInterface& publisher);
    ~PlatformSynchronizationErrorHandler() override;

public slots:
    void
    onAchievementsImportError(const tolvan::fundamentals::GameReleaseKey& key,
                              tolvan::external_platforms_fundamentals::PlatformAchievementsImportErrorReason reason);
    void onAchievementsStartImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        tolvan::external_platforms_fundamentals::PlatformAchievementsStartImportErrorReason reason);
    void onFriendsImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                              tolvan::external_platforms_fundamentals::PlatformFriendsImportErrorReason reason);
    void onGameTimeImportError(const tolvan::fundamentals::GameReleaseKey& key,
                               tolvan::external_platforms_fundamentals::PlatformGameTimeImportErrorReason reason);
    void
    onGameTimeStartImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                               tolvan::external_platforms_fundamentals::PlatformStartGameTimeImportErrorReason reason);
    void onOwnedGamesImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                                 tolvan::external_platforms_fundamentals::PlatformOwnedGamesImportErrorReason reason);
    void onUserInfoImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                               tolvan::external_platforms_fundamentals::PlatformUsersImportErrorReason reason);
    void onGameLibrarySettingsImportError(
        const tolvan::fundamentals::GameReleaseKey& key,
        tolvan::external_platforms_fundamentals::PlatformGameLibrarySettingsImportErrorReason reason);
    void onGameLibrarySettingsStartImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        tolvan::external_platforms_fundamentals::PlatformStartGameLibrarySettingsImportErrorReason reason);
    void onSubscriptionGamesStartImportError(
        const tolvan::fundamentals::SupportedPlatform& platform,
        tolvan::external_platforms_fundamentals::PlatformStartSubscriptionGamesImportErrorReason reason);
    void
    onSubscriptionsImportError(const tolvan::fundamentals::SupportedPlatform& platform,
                               tolvan::external_platforms_fundamentals::PlatformSubscriptionsImportErrorReason reason);

private:
    void setOffline(const fundamentals::SupportedPlatform& platform);

    Platforms& m_platforms;
    PluginDetailsCache& m_detailsCache;
    [[maybe_unused]] communication::ActionPublisherInterface& m_publisher;
};

}  // namespace tolvan::external_platforms::internals
