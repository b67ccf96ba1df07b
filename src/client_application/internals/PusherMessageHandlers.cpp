#include "client_application/internals/PusherMessageHandlers.h"

#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/SupportedPlatform.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/Logger.h"
#include "json/Object.h"

#include <memory>
#include <stdexcept>

namespace tolvan::client_application::internals {

using service_library::Logger;

namespace {

constexpr const char* chatRemovedPrefix = "chat_message_v2";

std::string pusherPayloadText(const Poco::JSON::Object& data, const char* field, const char* context)
{
    return json::Object::fromPoco(data).get<std::string>(field, context);
}

fundamentals::SupportedPlatform pusherPayloadPlatform(const Poco::JSON::Object& data, const char* field,
                                                      const char* context)
{
    return fundamentals::SupportedPlatform(pusherPayloadText(data, field, context));
}

}  // namespace

ChatPusherMessageHandler::ChatPusherMessageHandler()
{
    m_keyParser = toChatPusherMessageKey;
    m_keyHandlers = {
        {ChatPusherMessageKey::ExternalMessageRequest, &ChatPusherMessageHandler::handleExternalMessageRequest}};
    m_ignoredKeys = {ChatPusherMessageKey::Unknown};
}

void ChatPusherMessageHandler::handleExternalMessageRequest(const Poco::JSON::Object& data)
{
    constexpr const char* context = "Pusher chat message data";
    const auto platform = pusherPayloadPlatform(data, "platform", context);
    const external_platforms_fundamentals::RoomId room(platform, pusherPayloadText(data, "recipient_user_id", context));
    std::string content = pusherPayloadText(data, "content", context);
    publishAction(
        std::make_unique<external_platforms_fundamentals::ExternalChatMessageRequestAction>(room, std::move(content)));
}

void ChatRemovedPusherMessageHandler::handleMessage(const std::string& /*key*/, const Poco::JSON::Object& data)
{
    constexpr const char* context = "Pusher 'chat:removed' message data";
    const std::string removedBy = pusherPayloadText(data, "removed_by", context);
    if (removedBy != "unique_key") {
        Logger::Info("Unknown 'removed_by' value: '{}'. Ignoring notification.", removedBy);
        return;
    }
    const std::string uniqueKey = pusherPayloadText(data, "unique_key", context);
    const std::string_view prefix(chatRemovedPrefix);
    if (uniqueKey.size() < prefix.size() || !fundamentals::string_algorithms::matchCaseInsensitive(
                                                std::string_view(uniqueKey).substr(0, prefix.size()), prefix)) {
        Logger::ChannelDebug(external_platforms::chatChannel,
                             "Ignoring non-'{}' unique key '{}' for 'chat:removed' notification.", prefix, uniqueKey);
        return;
    }
    // The prefix and the separator after it.
    const std::size_t roomStart = prefix.size() + 1;
    if (uniqueKey.size() < roomStart) {
        throw std::out_of_range("The unique key '" + uniqueKey + "' names no backend room.");
    }
    const std::string roomId = uniqueKey.substr(roomStart);
    Logger::Info("Received 'chat:removed' notification for backend room '{}'.", roomId);
    publishAction(std::make_unique<external_platforms::MarkBackendChatRoomAsReadAction>(roomId));
}

ExternalAccountsPusherMessageHandler::ExternalAccountsPusherMessageHandler()
{
    m_keyParser = toExternalAccountsPusherMessageKey;
    m_keyHandlers = {
        {ExternalAccountsPusherMessageKey::LoginSessionCreated,
         &ExternalAccountsPusherMessageHandler::handleLoginSessionCreated},
        {ExternalAccountsPusherMessageKey::LoginSessionDeleted,
         &ExternalAccountsPusherMessageHandler::handleLoginSessionDeleted},
    };
    m_ignoredKeys = {ExternalAccountsPusherMessageKey::AccountLinked};
}

void ExternalAccountsPusherMessageHandler::handleLoginSessionCreated(const Poco::JSON::Object& data)
{
    publishAction(std::make_unique<external_platforms::ExternalAccountConnectedAction>(
        parseExternalUserId(ExternalAccountsPusherMessageKey::LoginSessionCreated, data)));
}

void ExternalAccountsPusherMessageHandler::handleLoginSessionDeleted(const Poco::JSON::Object& data)
{
    const auto userId = parseExternalUserId(ExternalAccountsPusherMessageKey::LoginSessionDeleted, data);
    publishAction(std::make_unique<external_platforms::ExternalAccountDisconnectedAction>(userId.platform()));
}

external_platforms_fundamentals::ExternalUserId parseExternalUserId(ExternalAccountsPusherMessageKey key,
                                                                    const Poco::JSON::Object& data)
{
    if (!data.has("user") || data.isNull("user")) {
        throw std::runtime_error("No user object inside data.");
    }
    const Poco::JSON::Object::Ptr user = data.getObject("user");
    if (user.isNull()) {
        throw std::runtime_error("The 'user' field inside data is not an object.");
    }
    const std::string userId = pusherPayloadText(*user, "user_id", "extracting user id");
    const auto platform = pusherPayloadPlatform(data, "platform", "extracting supported platform");
    external_platforms_fundamentals::ExternalUserId id(platform, userId);
    Logger::Info("Received pusher message for key '{}' for user '{}'.", key, id);
    return id;
}

TolvanLibraryPusherMessageHandler::TolvanLibraryPusherMessageHandler()
{
    m_keyParser = toTolvanLibraryPusherMessageKey;
    m_keyHandlers = {
        {TolvanLibraryPusherMessageKey::UserChangedReleaseData,
         &TolvanLibraryPusherMessageHandler::handleUserChangedReleaseData},
        {TolvanLibraryPusherMessageKey::UsersLibraryUpdated,
         &TolvanLibraryPusherMessageHandler::handleUserLibraryUpdated},
    };
}

void TolvanLibraryPusherMessageHandler::handleUserLibraryUpdated(const Poco::JSON::Object& /*data*/)
{
    Logger::Info("Received pusher message: user library updated.");
    emit userLibraryChanged();
}

void TolvanLibraryPusherMessageHandler::handleUserChangedReleaseData(const Poco::JSON::Object& data)
{
    constexpr const char* context = "Pusher 'UserChangedReleaseData' message data";
    const auto platform = pusherPayloadPlatform(data, "platform_id", context);
    const fundamentals::GameReleaseKey key(platform, pusherPayloadText(data, "external_id", context));
    Logger::Info("Received pusher message: user changed release data for GRK '{}'.", key);
    emit userChangedReleaseData(key);
}

GameplayPusherMessageHandler::GameplayPusherMessageHandler(const Clock& clock)
    : m_clock(clock), m_achievementsSink("achievements pusher", maximumDelay, delaySinceLastAdd, m_clock,
                                         [](const std::set<fundamentals::GameReleaseKey>& keys) {
                                             communication::message_queues::pushAchievementGameDataChangedForGrks(keys);
                                         }),
      m_gameTimeSink("game time pusher", maximumDelay, delaySinceLastAdd, m_clock,
                     [](const std::set<fundamentals::GameReleaseKey>& keys) {
                         communication::message_queues::pushGameTimeTrackingGameDataChangedForGrks(keys);
                     }),
      m_gameTouchSink("game touch pusher", maximumDelay, delaySinceLastAdd, m_clock,
                      [](const std::set<fundamentals::GameReleaseKey>& keys) {
                          communication::message_queues::pushGameTouchDataChangedForGrk(keys);
                      })
{
    m_keyParser = toGameplayPusherMessageKey;
    m_keyHandlers = {
        {GameplayPusherMessageKey::UserAchievementsChanged,
         &GameplayPusherMessageHandler::handleUserAchievementsChanged},
        {GameplayPusherMessageKey::UserGameTimeChanged, &GameplayPusherMessageHandler::handleUserGameTimeChanged},
        {GameplayPusherMessageKey::ReleaseTouchChanged, &GameplayPusherMessageHandler::handleReleaseTouchChanged},
    };
    m_ignoredKeys = {GameplayPusherMessageKey::UserScoresChanged, GameplayPusherMessageKey::UserGameTimeBucketChanged};
}

void GameplayPusherMessageHandler::handleUserAchievementsChanged(const Poco::JSON::Object& data)
{
    handleGamePlayMessage(GameplayPusherMessageKey::UserAchievementsChanged, data, m_achievementsSink);
}

void GameplayPusherMessageHandler::handleUserGameTimeChanged(const Poco::JSON::Object& data)
{
    handleGamePlayMessage(GameplayPusherMessageKey::UserGameTimeChanged, data, m_gameTimeSink);
}

void GameplayPusherMessageHandler::handleReleaseTouchChanged(const Poco::JSON::Object& data)
{
    handleGamePlayMessage(GameplayPusherMessageKey::ReleaseTouchChanged, data, m_gameTouchSink);
}

void GameplayPusherMessageHandler::processData()
{
    m_achievementsSink.signalIfExpired();
    m_gameTimeSink.signalIfExpired();
    m_gameTouchSink.signalIfExpired();
}

void handleGamePlayMessage(const GameplayPusherMessageKey& key, const Poco::JSON::Object& data,
                           GameReleaseKeySink& sink)
{
    constexpr const char* context = "gameplay pusher grk";
    const auto platform = pusherPayloadPlatform(data, "platform", context);
    fundamentals::GameReleaseKey releaseKey(platform, pusherPayloadText(data, "external_id", context));
    Logger::Info("'{}' for game '{}'.", key, releaseKey);
    sink.add(std::move(releaseKey));
}

PresencePusherMessageHandler::PresencePusherMessageHandler()
{
    m_keyParser = toPresencePusherMessageKey;
    m_keyHandlers = {
        {PresencePusherMessageKey::NewOwnPresenceStatus, &PresencePusherMessageHandler::handleNewOwnPresenceStatus}};
    m_ignoredKeys = {PresencePusherMessageKey::NewPresenceStatus, PresencePusherMessageKey::DeletePresenceStatus,
                     PresencePusherMessageKey::DeleteOwnPresenceStatus};
}

void PresencePusherMessageHandler::handleNewOwnPresenceStatus(const Poco::JSON::Object& data)
{
    try {
        const presence::Presence presence =
            presence::toPresence(pusherPayloadText(data, "presence", "Notification data"));
        Logger::Info("Received notification that the user's own presence changed to: {}.", presence);
        emit newOwnPresenceStatus(presence);
    } catch (const std::exception& error) {
        Logger::Error("Failed to retrieve new own presence from pusher notification: {}",
                      error_handling::shortErrorMessage(error));
    }
}

}  // namespace tolvan::client_application::internals
