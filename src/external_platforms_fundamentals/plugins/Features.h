#pragma once

#include "client_base/Achievement.h"
#include "error_handling/TracedError.h"
#include "external_platforms_fundamentals/ErrorReasons.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/GameLibrarySettings.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "external_platforms_fundamentals/SubscriptionName.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/OsCompatibility.h"
#include "http/RequestHeaders.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvan::http {
using Cookies = std::vector<Cookie>;
}

// The feature objects of a platform: each one's operations start work on the other platform and
// its signals report the outcome later. A platform owns its feature objects and drives them on one
// thread; the signals are emitted synchronously there and their argument types are not registered
// as meta-types, so they are for direct connections only.
namespace tolvan::external_platforms_fundamentals {

using UnlockedAchievement = client_base::Achievement;
using UnlockedAchievements = std::vector<UnlockedAchievement>;
using LocalMessageId = std::uint32_t;
using Rooms = std::vector<Room>;
using ChatMessages = std::vector<ChatMessage>;
using FriendInfos = std::vector<FriendInfo>;
using UserInfos = std::vector<UserInfo>;
using ExternalUserIds = std::vector<ExternalUserId>;
using GameReleaseKeys = std::vector<fundamentals::GameReleaseKey>;
using CredentialsMap = std::map<std::string, std::string>;
using LoginScripts = std::unordered_multimap<std::string, std::string>;
using PluginErrorText = fundamentals::Optional<std::string>;

// The step name of the first login request, before the plug-in has named any step.
extern const std::string unknownLoginStep;

// A local-games importer may refuse an import at once with this error.
class LocalGamesImporterError : public error_handling::TracedError {
public:
    using TracedError::TracedError;
};

// The logging in to another platform. Every other feature object listens to its log-ins and
// log-outs.
class Authentication : public QObject {
    Q_OBJECT

public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onLogIn(const std::string& userId) = 0;
        virtual void onLogOut() = 0;
    };

    virtual bool isAuthenticated() const = 0;
    virtual bool isAuthenticationInProgress() const = 0;
    virtual bool hasPersistedCredentials() const = 0;
    virtual fundamentals::Optional<ExternalUserId> userId() const = 0;
    virtual fundamentals::Optional<std::string> userName() const;
    // With the credentials the platform keeps itself, if any.
    virtual void initAuthentication() = 0;
    // With credentials the caller keeps for this platform.
    virtual void initAuthentication(const CredentialsMap& credentials) = 0;
    virtual void passLoginCredentials(const std::string& step, const CredentialsMap& values,
                                      const http::Cookies& cookies) = 0;
    virtual void clearPersistedCredentials() = 0;
    virtual void markUnauthenticated() = 0;
    virtual void loginCredentialsRefreshSuccess(const CredentialsMap& credentials) = 0;
    virtual void loginCredentialsRefreshFailure(PlatformLoginCredentialsRefreshErrorReason reason) = 0;

    // Not owned; must outlive the authentication. No duplicate check: a listener registered twice
    // hears everything twice.
    void registerListener(Listener* listener);
    // Every listener in registration order.
    void onLogIn(const std::string& userId);
    void onLogOut();

signals:
    void loginStep(const std::string& step, const CredentialsMap& params, const http::Cookies& cookies,
                   const LoginScripts& js);
    void loginSuccess(const ExternalUserId& userID, fundamentals::Optional<std::string> username);
    void loginError(PlatformLoginErrorReason reason, const std::string& step);
    void loginCredentialsStored();
    void loginLost();
    void loginCredentialsRefreshRequired();
    void loginCredentialsRefreshed(const CredentialsMap& credentials);

private:
    std::vector<Listener*> m_listeners;
};

// What every feature object is besides its own work: a listener of the log-ins.
class FeatureAccessor : public Authentication::Listener {
public:
    virtual void processData() {}
};

class GameInstaller : public FeatureAccessor {
public:
    virtual void install(const fundamentals::GameReleaseKey& key) = 0;
};

class GameLauncher : public FeatureAccessor {
public:
    virtual void launch(const fundamentals::GameReleaseKey& key) = 0;
};

class GameUninstaller : public FeatureAccessor {
public:
    virtual void uninstall(const fundamentals::GameReleaseKey& key) = 0;
};

class PlatformClientKiller : public FeatureAccessor {
public:
    virtual void shutdown() = 0;
};

class PlatformClientLauncher : public FeatureAccessor {
public:
    virtual void launch() = 0;
};

}  // namespace tolvan::external_platforms_fundamentals

Q_DECLARE_INTERFACE(tolvan::external_platforms_fundamentals::FeatureAccessor, "FeatureAccessor")

namespace tolvan::external_platforms_fundamentals {

class AchievementsImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importUnlockedAchievements(const fundamentals::GameReleaseKey& game) = 0;
    virtual void startAchievementsImport(const GameReleaseKeys& games) = 0;

signals:
    void importSuccess(const fundamentals::GameReleaseKey& game, const UnlockedAchievements& unlockedAchievements);
    void importError(const fundamentals::GameReleaseKey& game, const PlatformAchievementsImportErrorReason& reason);
    void achievementUnlocked(const fundamentals::GameReleaseKey& game, const UnlockedAchievement& unlockedAchievement);
    void startImportSuccess();
    void startImportFailure(const PlatformAchievementsStartImportErrorReason& reason,
                            const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void gameAchievementsImportSuccess(const fundamentals::GameReleaseKey& game,
                                       const UnlockedAchievements& unlockedAchievements);
    void gameAchievementsImportFailure(const fundamentals::GameReleaseKey& game,
                                       const PlatformAchievementsImportErrorReason& reason,
                                       const PluginErrorText& pluginErrorInternalType,
                                       const PluginErrorText& pluginErrorMessage);
    void importFinished();
};

class Chat : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    virtual LocalMessageId sendMessage(const RoomId& roomId, const std::string& text) = 0;
    virtual void markAsRead(const RoomId& roomId, const std::string& lastMessageId) = 0;
    virtual void importRooms() = 0;
    virtual void importRoomHistory(const RoomId& roomId, const TimePoint& from) = 0;
    virtual void importRoomHistory(const RoomId& roomId, const std::string& fromMessageId) = 0;
    virtual fundamentals::Optional<ExternalUserId> userId() = 0;

signals:
    void sendMessageSuccess(LocalMessageId messageId);
    void sendMessageFailure(LocalMessageId messageId, PlatformChatSendMessageErrorReason reason);
    void markAsReadSuccess(const RoomId& roomId, const std::string& lastMessageId);
    void markAsReadFailure(const RoomId& roomId, const std::string& lastMessageId,
                           PlatformChatMarkAsReadErrorReason reason);
    void importRoomsSuccess(const Rooms& rooms);
    void importRoomsFailure(PlatformChatImportRoomsErrorReason reason);
    void importRoomHistorySuccess(const RoomId& roomId, const ChatMessages& messages);
    void importRoomHistoryFailure(const RoomId& roomId, PlatformChatImportRoomHistoryErrorReason reason);
    void roomUpdated(const RoomId& roomId, const fundamentals::Optional<std::size_t>& unreadMessageCount,
                     const ChatMessages& newMessages);
};

class FriendsImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importFriends() = 0;

signals:
    void importFriendsSuccess(const FriendInfos& friendInfos);
    void importFriendsFailure(PlatformFriendsImportErrorReason reason, const PluginErrorText& pluginErrorInternalType,
                              const PluginErrorText& pluginErrorMessage);
    void friendAdded(const FriendInfo& friendInfo);
    void friendRemoved(const ExternalUserId& friendId);
    void friendInfoUpdated(const FriendInfo& friendInfo);
};

class GameLibrarySettingsImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void startGameLibrarySettingsImport(const GameReleaseKeys& games) = 0;

signals:
    void startImportSuccess();
    void startImportFailure(const PlatformStartGameLibrarySettingsImportErrorReason& reason,
                            const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void gameLibrarySettingsImportSuccess(const fundamentals::GameReleaseKey& game,
                                          const GameLibrarySettings& gameLibrarySettings);
    void gameLibrarySettingsImportFailure(const fundamentals::GameReleaseKey& game,
                                          const PlatformGameLibrarySettingsImportErrorReason& reason,
                                          const PluginErrorText& pluginErrorInternalType,
                                          const PluginErrorText& pluginErrorMessage);
    void importFinished();
};

class GameTimeImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importGameTimes() = 0;
    virtual void startGameTimesImport(const GameReleaseKeys& games) = 0;

signals:
    void importSuccess(const ImportedGameTimes& gameTimes);
    void importError(const PlatformGameTimeImportErrorReason& reason);
    void gameTimeUpdated(const fundamentals::GameReleaseKey& key, const ImportedGameTime& gameTime);
    void startImportSuccess();
    void startImportFailure(const PlatformStartGameTimeImportErrorReason& reason,
                            const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void gameTimeImportSuccess(const fundamentals::GameReleaseKey& game, const ImportedGameTime& gameTime);
    void gameTimeImportFailure(const fundamentals::GameReleaseKey& game,
                               const PlatformGameTimeImportErrorReason& reason,
                               const PluginErrorText& pluginErrorInternalType,
                               const PluginErrorText& pluginErrorMessage);
    void importFinished();
};

class LocalGamesImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    // May throw LocalGamesImporterError to refuse at once.
    virtual void importLocalGames() = 0;
    // The state last known of the game; None when nothing is known.
    virtual LocalGameState gameStatus(const fundamentals::GameReleaseKey& game) const = 0;

signals:
    void gameStatusChanged(const fundamentals::GameReleaseKey& game, LocalGameState state);
    void importSuccess(const LocalGameStateMap& games);
    void importError(const PlatformLocalGamesImportErrorReason& reason, const PluginErrorText& pluginErrorInternalType,
                     const PluginErrorText& pluginErrorMessage);
};

class LocalSizeImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void startLocalSizeImport(const GameReleaseKeys& games) = 0;

signals:
    void startLocalSizeImportSuccess();
    void startLocalSizeImportFailure(const PlatformStartLocalSizeImportErrorReason& reason,
                                     const PluginErrorText& pluginErrorInternalType,
                                     const PluginErrorText& pluginErrorMessage);
    void localSizeImportSuccess(const fundamentals::GameReleaseKey& game,
                                const fundamentals::Optional<std::uint64_t>& localSize);
    void localSizeImportFailure(const fundamentals::GameReleaseKey& game,
                                const PlatformLocalSizeImportErrorReason& reason,
                                const PluginErrorText& pluginErrorInternalType,
                                const PluginErrorText& pluginErrorMessage);
    void localSizeImportFinished();
};

class OsCompatibilityImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void startOsCompatibilityImport(const GameReleaseKeys& games) = 0;

signals:
    void startOsCompatibilityImportSuccess();
    void startOsCompatibilityImportFailure(const PlatformStartOsCompatibilityImportErrorReason& reason,
                                           const PluginErrorText& pluginErrorInternalType,
                                           const PluginErrorText& pluginErrorMessage);
    void osCompatibilityImportSuccess(const fundamentals::GameReleaseKey& game,
                                      const fundamentals::OsCompatibility& osCompatibility);
    void osCompatibilityImportFailure(const fundamentals::GameReleaseKey& game,
                                      const PlatformOsCompatibilityImportErrorReason& reason,
                                      const PluginErrorText& pluginErrorInternalType,
                                      const PluginErrorText& pluginErrorMessage);
    void osCompatibilityImportFinished();
};

class OwnedGamesImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importOwnedGames() = 0;

signals:
    void importSuccess(const std::vector<ImportedGame>& ownedGames);
    void importError(const PlatformOwnedGamesImportErrorReason& reason, const PluginErrorText& pluginErrorInternalType,
                     const PluginErrorText& pluginErrorMessage);
    void gameAdded(const ImportedGame& game);
    void gameRemoved(const fundamentals::GameReleaseKey& key);
    void gameUpdated(const ImportedGame& game);
};

class PresenceImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void startPresenceImport(const ExternalUserIds& users) = 0;

signals:
    void startImportSuccess();
    void startImportFailure(const PlatformStartPresenceImportErrorReason& reason,
                            const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void presenceImportSuccess(const ExternalUserId& user, const PresenceInfo& presence);
    void presenceImportFailure(const ExternalUserId& user, const PlatformPresenceImportErrorReason& reason,
                               const PluginErrorText& pluginErrorInternalType,
                               const PluginErrorText& pluginErrorMessage);
    void importFinished();
    void presenceUpdated(const ExternalUserId& user, const PresenceInfo& presence);
};

class SubscriptionGamesImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importSubscriptionGames(const std::vector<SubscriptionName>& subscriptions) = 0;

signals:
    void startImportSuccess();
    void startImportFailure(const PlatformStartSubscriptionGamesImportErrorReason& reason,
                            const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void importSuccess(const SubscriptionName&, const std::vector<SubscriptionGame>& games);
    void importFailure(const SubscriptionName&, const PlatformSubscriptionGamesImportErrorReason& reason,
                       const PluginErrorText& pluginErrorInternalType, const PluginErrorText& pluginErrorMessage);
    void importSubscriptionFinished(const SubscriptionName&);
    void importFinished();
};

class SubscriptionsImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importSubscriptions() = 0;

signals:
    void importSuccess(const Subscriptions& subscriptions);
    void importFailure(PlatformSubscriptionsImportErrorReason reason, const PluginErrorText& pluginErrorInternalType,
                       const PluginErrorText& pluginErrorMessage);
};

class UsersImporter : public QObject, public FeatureAccessor {
    Q_OBJECT
    Q_INTERFACES(tolvan::external_platforms_fundamentals::FeatureAccessor)

public:
    virtual void importFriends() = 0;
    // The id that the two user-information signals carry.
    virtual std::uint32_t importUserInfos(const ExternalUserIds& users) = 0;

signals:
    void importFriendsSuccess(const UserInfos& userInfos);
    void importFriendsFailure(PlatformFriendsImportErrorReason reason, const PluginErrorText& pluginErrorInternalType,
                              const PluginErrorText& pluginErrorMessage);
    void importUserInfosSuccess(std::uint32_t importId, const UserInfos& userInfos);
    void importUserInfosFailure(std::uint32_t importId, const ExternalUserIds& userIds,
                                PlatformUsersImportErrorReason reason, const PluginErrorText& pluginErrorInternalType,
                                const PluginErrorText& pluginErrorMessage);
    void friendAdded(const UserInfo& userInfo);
    void friendRemoved(const ExternalUserId& userId);
    void friendUserInfoUpdated(const UserInfo& userInfo);
};

}  // namespace tolvan::external_platforms_fundamentals
