#pragma once

#include "communication/Action.h"
#include "communication/ActionVisitor.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/GameRecords.h"
#include "external_platforms_fundamentals/PluginId.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "external_platforms_fundamentals/UserInfo.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SupportedPlatform.h"
#include "http/RequestHeaders.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The messages between the external-platform controllers and the rest of the client: plug-ins
// started and stopped, logins, linked accounts, imports, subscriptions, friends and chat. Values:
// built once from moved-in fields, cloned deep for another thread. The classes whose work the
// feature controllers hold back compare equal for the same platform, whatever else they carry.
namespace tolvan::external_platforms {

class StartPluginAction : public communication::Action {
public:
    explicit StartPluginAction(external_platforms_fundamentals::PluginId pluginId) : m_pluginId(std::move(pluginId)) {}
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override { return std::make_unique<StartPluginAction>(*this); }

private:
    external_platforms_fundamentals::PluginId m_pluginId;
};

class StopPluginAction : public communication::Action {
public:
    StopPluginAction(external_platforms_fundamentals::PluginId pluginId, bool remove)
        : m_pluginId(std::move(pluginId)), m_remove(remove)
    {
    }
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    bool remove() const { return m_remove; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override { return std::make_unique<StopPluginAction>(*this); }

private:
    external_platforms_fundamentals::PluginId m_pluginId;
    bool m_remove;
};

class RemoveLocallyImportedAction : public communication::PlatformAction {
public:
    explicit RemoveLocallyImportedAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<RemoveLocallyImportedAction>(*this);
    }
    friend bool operator==(const RemoveLocallyImportedAction& left, const RemoveLocallyImportedAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class PluginConnectedMetricsAction : public communication::Action {
public:
    explicit PluginConnectedMetricsAction(external_platforms_fundamentals::PluginId pluginId)
        : m_pluginId(std::move(pluginId))
    {
    }
    const external_platforms_fundamentals::PluginId& pluginId() const { return m_pluginId; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PluginConnectedMetricsAction>(*this);
    }

private:
    external_platforms_fundamentals::PluginId m_pluginId;
};

class PlatformLoginCredentialsAction : public communication::PlatformAction {
public:
    PlatformLoginCredentialsAction(fundamentals::SupportedPlatform platform, std::string step,
                                   std::map<std::string, std::string> credentials, std::vector<http::Cookie> cookies)
        : PlatformAction(std::move(platform)), m_step(std::move(step)), m_credentials(std::move(credentials)),
          m_cookies(std::move(cookies))
    {
    }
    const std::string& step() const { return m_step; }
    const std::map<std::string, std::string>& credentials() const { return m_credentials; }
    const std::vector<http::Cookie>& cookies() const { return m_cookies; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PlatformLoginCredentialsAction>(*this);
    }

private:
    std::string m_step;
    std::map<std::string, std::string> m_credentials;
    std::vector<http::Cookie> m_cookies;
};

class PlatformLoginErrorRedirectAction : public communication::PlatformAction {
public:
    PlatformLoginErrorRedirectAction(fundamentals::SupportedPlatform platform, std::string errorUri)
        : PlatformAction(std::move(platform)), m_errorUri(std::move(errorUri))
    {
    }
    const std::string& errorUri() const { return m_errorUri; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PlatformLoginErrorRedirectAction>(*this);
    }

private:
    std::string m_errorUri;
};

class ExternalPlatformUserDataRetrievedAction : public communication::PlatformAction {
public:
    ExternalPlatformUserDataRetrievedAction(
        fundamentals::SupportedPlatform platform,
        fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> userId,
        fundamentals::Optional<std::string> userName)
        : PlatformAction(std::move(platform)), m_userId(std::move(userId)), m_userName(std::move(userName))
    {
    }
    const fundamentals::Optional<external_platforms_fundamentals::ExternalUserId>& userId() const { return m_userId; }
    const fundamentals::Optional<std::string>& userName() const { return m_userName; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalPlatformUserDataRetrievedAction>(*this);
    }
    friend bool operator==(const ExternalPlatformUserDataRetrievedAction& left,
                           const ExternalPlatformUserDataRetrievedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> m_userId;
    fundamentals::Optional<std::string> m_userName;
};

class ExternalUsernameChangedAction : public communication::PlatformAction {
public:
    ExternalUsernameChangedAction(fundamentals::SupportedPlatform platform, std::string userName)
        : PlatformAction(std::move(platform)), m_userName(std::move(userName))
    {
    }
    const std::string& userName() const { return m_userName; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalUsernameChangedAction>(*this);
    }

private:
    std::string m_userName;
};

class LinkAccountSuccessAction : public communication::PlatformAction {
public:
    explicit LinkAccountSuccessAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<LinkAccountSuccessAction>(*this);
    }
    friend bool operator==(const LinkAccountSuccessAction& left, const LinkAccountSuccessAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class DisconnectPlatformAction : public communication::PlatformAction {
public:
    explicit DisconnectPlatformAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DisconnectPlatformAction>(*this);
    }
    friend bool operator==(const DisconnectPlatformAction& left, const DisconnectPlatformAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class DisconnectPlatformRequestFailedAction : public communication::PlatformAction {
public:
    explicit DisconnectPlatformRequestFailedAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DisconnectPlatformRequestFailedAction>(*this);
    }
    friend bool operator==(const DisconnectPlatformRequestFailedAction& left,
                           const DisconnectPlatformRequestFailedAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class DisconnectPlatformAwaitAction : public communication::PlatformAction {
public:
    explicit DisconnectPlatformAwaitAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<DisconnectPlatformAwaitAction>(*this);
    }
    friend bool operator==(const DisconnectPlatformAwaitAction& left, const DisconnectPlatformAwaitAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class FallbackDisconnectPlatformAction : public communication::PlatformAction {
public:
    explicit FallbackDisconnectPlatformAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<FallbackDisconnectPlatformAction>(*this);
    }
    friend bool operator==(const FallbackDisconnectPlatformAction& left, const FallbackDisconnectPlatformAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class StartPlatformImportAction : public communication::PlatformAction {
public:
    StartPlatformImportAction(fundamentals::SupportedPlatform platform, bool silent)
        : PlatformAction(std::move(platform)), m_silent(silent)
    {
    }
    bool silent() const { return m_silent; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<StartPlatformImportAction>(*this);
    }
    friend bool operator==(const StartPlatformImportAction& left, const StartPlatformImportAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    bool m_silent;
};

class StartPlatformSyncAction : public communication::PlatformAction {
public:
    explicit StartPlatformSyncAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<StartPlatformSyncAction>(*this);
    }
    friend bool operator==(const StartPlatformSyncAction& left, const StartPlatformSyncAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class ImportAchievementsAction : public communication::PlatformAction {
public:
    ImportAchievementsAction(fundamentals::SupportedPlatform platform, std::vector<fundamentals::GameReleaseKey> games)
        : PlatformAction(std::move(platform)), m_games(std::move(games))
    {
    }
    const std::vector<fundamentals::GameReleaseKey>& games() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ImportAchievementsAction>(*this);
    }
    friend bool operator==(const ImportAchievementsAction& left, const ImportAchievementsAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<fundamentals::GameReleaseKey> m_games;
};

class UpdateExternalPlatformGameTimeAction : public communication::PlatformAction {
public:
    UpdateExternalPlatformGameTimeAction(fundamentals::SupportedPlatform platform,
                                         std::vector<fundamentals::GameReleaseKey> games)
        : PlatformAction(std::move(platform)), m_games(std::move(games))
    {
        std::sort(m_games.begin(), m_games.end());
    }
    const std::vector<fundamentals::GameReleaseKey>& games() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<UpdateExternalPlatformGameTimeAction>(*this);
    }
    friend bool operator==(const UpdateExternalPlatformGameTimeAction& left,
                           const UpdateExternalPlatformGameTimeAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<fundamentals::GameReleaseKey> m_games;
};

class ImportExternalGameLocalSizesAction : public communication::PlatformAction {
public:
    ImportExternalGameLocalSizesAction(fundamentals::SupportedPlatform platform,
                                       std::vector<fundamentals::GameReleaseKey> games)
        : PlatformAction(std::move(platform)), m_games(std::move(games))
    {
    }
    const std::vector<fundamentals::GameReleaseKey>& games() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ImportExternalGameLocalSizesAction>(*this);
    }
    friend bool operator==(const ImportExternalGameLocalSizesAction& left,
                           const ImportExternalGameLocalSizesAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<fundamentals::GameReleaseKey> m_games;
};

class ImportExternalGameCompatibilitiesAction : public communication::PlatformAction {
public:
    ImportExternalGameCompatibilitiesAction(fundamentals::SupportedPlatform platform,
                                            std::vector<fundamentals::GameReleaseKey> games)
        : PlatformAction(std::move(platform)), m_games(std::move(games))
    {
    }
    const std::vector<fundamentals::GameReleaseKey>& games() const { return m_games; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ImportExternalGameCompatibilitiesAction>(*this);
    }
    friend bool operator==(const ImportExternalGameCompatibilitiesAction& left,
                           const ImportExternalGameCompatibilitiesAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<fundamentals::GameReleaseKey> m_games;
};

class PlatformImportLibrarySettingsAction : public communication::PlatformAction {
public:
    explicit PlatformImportLibrarySettingsAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<PlatformImportLibrarySettingsAction>(*this);
    }
    friend bool operator==(const PlatformImportLibrarySettingsAction& left,
                           const PlatformImportLibrarySettingsAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class ImportSubscriptionsAction : public communication::PlatformAction {
public:
    explicit ImportSubscriptionsAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ImportSubscriptionsAction>(*this);
    }
    friend bool operator==(const ImportSubscriptionsAction& left, const ImportSubscriptionsAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class SubscriptionsImportedAction : public communication::PlatformAction {
public:
    SubscriptionsImportedAction(fundamentals::SupportedPlatform platform,
                                std::vector<external_platforms_fundamentals::Subscription> subscriptions)
        : PlatformAction(std::move(platform)), m_subscriptions(std::move(subscriptions))
    {
    }
    const std::vector<external_platforms_fundamentals::Subscription>& subscriptions() const { return m_subscriptions; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<SubscriptionsImportedAction>(*this);
    }
    friend bool operator==(const SubscriptionsImportedAction& left, const SubscriptionsImportedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<external_platforms_fundamentals::Subscription> m_subscriptions;
};

class CheckPresenceAction : public communication::PlatformAction {
public:
    explicit CheckPresenceAction(fundamentals::SupportedPlatform platform) : PlatformAction(std::move(platform)) {}
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<CheckPresenceAction>(*this);
    }
    friend bool operator==(const CheckPresenceAction& left, const CheckPresenceAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class StartPlatformFriendsSyncAction : public communication::PlatformAction {
public:
    explicit StartPlatformFriendsSyncAction(fundamentals::SupportedPlatform platform)
        : PlatformAction(std::move(platform))
    {
    }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<StartPlatformFriendsSyncAction>(*this);
    }
    friend bool operator==(const StartPlatformFriendsSyncAction& left, const StartPlatformFriendsSyncAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

class ExternalFriendsRetrievedAction : public communication::PlatformAction {
public:
    ExternalFriendsRetrievedAction(fundamentals::SupportedPlatform platform,
                                   std::vector<external_platforms_fundamentals::FriendInfo> friends)
        : PlatformAction(std::move(platform)), m_friends(std::move(friends))
    {
    }
    const std::vector<external_platforms_fundamentals::FriendInfo>& friends() const { return m_friends; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalFriendsRetrievedAction>(*this);
    }
    friend bool operator==(const ExternalFriendsRetrievedAction& left, const ExternalFriendsRetrievedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<external_platforms_fundamentals::FriendInfo> m_friends;
};

class ExternalFriendAdditionRetrievedAction : public communication::PlatformAction {
public:
    ExternalFriendAdditionRetrievedAction(fundamentals::SupportedPlatform platform,
                                          external_platforms_fundamentals::FriendInfo friendInfo)
        : PlatformAction(std::move(platform)), m_friendInfo(std::move(friendInfo))
    {
    }
    const external_platforms_fundamentals::FriendInfo& friendInfo() const { return m_friendInfo; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalFriendAdditionRetrievedAction>(*this);
    }
    friend bool operator==(const ExternalFriendAdditionRetrievedAction& left,
                           const ExternalFriendAdditionRetrievedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    external_platforms_fundamentals::FriendInfo m_friendInfo;
};

class ExternalUserRemovedAction : public communication::PlatformAction {
public:
    ExternalUserRemovedAction(fundamentals::SupportedPlatform platform,
                              external_platforms_fundamentals::ExternalUserId userId)
        : PlatformAction(std::move(platform)), m_userId(std::move(userId))
    {
    }
    const external_platforms_fundamentals::ExternalUserId& userId() const { return m_userId; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalUserRemovedAction>(*this);
    }
    friend bool operator==(const ExternalUserRemovedAction& left, const ExternalUserRemovedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    external_platforms_fundamentals::ExternalUserId m_userId;
};

class ExternalFriendsAndPresenceRetrievedAction : public communication::PlatformAction {
public:
    ExternalFriendsAndPresenceRetrievedAction(fundamentals::SupportedPlatform platform,
                                              std::vector<external_platforms_fundamentals::UserInfo> infos)
        : PlatformAction(std::move(platform)), m_infos(std::move(infos))
    {
    }
    const std::vector<external_platforms_fundamentals::UserInfo>& infos() const { return m_infos; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalFriendsAndPresenceRetrievedAction>(*this);
    }
    friend bool operator==(const ExternalFriendsAndPresenceRetrievedAction& left,
                           const ExternalFriendsAndPresenceRetrievedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<external_platforms_fundamentals::UserInfo> m_infos;
};

class ExternalUsersDetailsRetrievedAction : public communication::PlatformAction {
public:
    ExternalUsersDetailsRetrievedAction(fundamentals::SupportedPlatform platform,
                                        std::vector<external_platforms_fundamentals::UserInfo> infos)
        : PlatformAction(std::move(platform)), m_infos(std::move(infos))
    {
    }
    const std::vector<external_platforms_fundamentals::UserInfo>& infos() const { return m_infos; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<ExternalUsersDetailsRetrievedAction>(*this);
    }
    friend bool operator==(const ExternalUsersDetailsRetrievedAction& left,
                           const ExternalUsersDetailsRetrievedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    std::vector<external_platforms_fundamentals::UserInfo> m_infos;
};

class NewChatMessageAction : public communication::Action {
public:
    NewChatMessageAction(external_platforms_fundamentals::ExternalUserId userId,
                         external_platforms_fundamentals::RoomId roomId,
                         external_platforms_fundamentals::ExternalUserId senderId,
                         std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> sentTime,
                         std::string text)
        : m_userId(std::move(userId)), m_roomId(std::move(roomId)), m_senderId(std::move(senderId)),
          m_sentTime(std::move(sentTime)), m_text(std::move(text))
    {
    }
    const external_platforms_fundamentals::ExternalUserId& userId() const { return m_userId; }
    const external_platforms_fundamentals::RoomId& roomId() const { return m_roomId; }
    const external_platforms_fundamentals::ExternalUserId& senderId() const { return m_senderId; }
    const std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>& sentTime() const
    {
        return m_sentTime;
    }
    const std::string& text() const { return m_text; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<NewChatMessageAction>(*this);
    }

private:
    external_platforms_fundamentals::ExternalUserId m_userId;
    external_platforms_fundamentals::RoomId m_roomId;
    external_platforms_fundamentals::ExternalUserId m_senderId;
    std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> m_sentTime;
    std::string m_text;
};

class MarkExternalChatRoomAsReadAction : public communication::Action {
public:
    explicit MarkExternalChatRoomAsReadAction(external_platforms_fundamentals::RoomId roomId)
        : m_roomId(std::move(roomId))
    {
    }
    const external_platforms_fundamentals::RoomId& roomId() const { return m_roomId; }
    void execute(communication::ActionVisitor& visitor) const override { visitor.visit(*this); }
    std::unique_ptr<communication::Action> clone() const override
    {
        return std::make_unique<MarkExternalChatRoomAsReadAction>(*this);
    }

private:
    external_platforms_fundamentals::RoomId m_roomId;
};
}  // namespace tolvan::external_platforms
