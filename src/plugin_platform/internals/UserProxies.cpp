#include "plugin_platform/internals/UserProxies.h"

#include "plugin_platform/internals/FromJsonArray.h"
#include "plugin_platform/internals/ProxySupport.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <chrono>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::ExternalUserId;
using external_platforms_fundamentals::ExternalUserIds;
using external_platforms_fundamentals::FriendInfo;
using external_platforms_fundamentals::PlatformFriendsImportErrorReason;
using external_platforms_fundamentals::PlatformPresenceImportErrorReason;
using external_platforms_fundamentals::PlatformStartPresenceImportErrorReason;
using external_platforms_fundamentals::PlatformUsersImportErrorReason;
using external_platforms_fundamentals::PresenceInfo;
using external_platforms_fundamentals::UserInfo;
using service_library::Logger;

constexpr std::chrono::milliseconds userImportTimeout(120000);

Poco::JSON::Object::Ptr userIdListParams(const ExternalUserIds& ids)
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    json::setStringArray(*params, "user_id_list", external_platforms_fundamentals::toPlatformAgnosticIds(ids));
    return params;
}

class ImportUserInfosListener : public JsonRpcResponseListener {
public:
    ImportUserInfosListener(const std::shared_ptr<PluginUserInfosProxy>& proxy, std::uint32_t importId,
                            ExternalUserIds ids)
        : m_proxy(proxy), m_importId(importId), m_ids(std::move(ids))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (const auto proxy = m_proxy.lock()) {
            proxy->handleUserInfosSuccess(m_importId, m_ids, result);
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType& internalType, const JsonRpcErrorMessage& message,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            const auto [type, text] = pluginErrorTexts(internalType, message);
            emit proxy->importUserInfosFailure(m_importId, m_ids,
                                               userImportReason<PlatformUsersImportErrorReason>(code), type, text);
        }
    }

private:
    std::weak_ptr<PluginUserInfosProxy> m_proxy;
    std::uint32_t m_importId;
    ExternalUserIds m_ids;
};

}  // namespace

template <typename Reason>
Reason userImportReason(long long code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
        return Reason::Backend;
    case 5:
        return Reason::BackendTooManyRequests;
    case 6:
        return Reason::BackendUnknownResponse;
    case 101:
        return Reason::Network;
    case JsonRpcDispatcher::timeoutCode:
        return Reason::Timeout;
    case JsonRpcDispatcher::abortedCode:
        return Reason::Aborted;
    default:
        return Reason::Unknown;
    }
}

template PlatformFriendsImportErrorReason userImportReason<PlatformFriendsImportErrorReason>(long long);
template PlatformUsersImportErrorReason userImportReason<PlatformUsersImportErrorReason>(long long);
template PlatformPresenceImportErrorReason userImportReason<PlatformPresenceImportErrorReason>(long long);

PlatformStartPresenceImportErrorReason startPresenceImportReason(long long code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
        return PlatformStartPresenceImportErrorReason::BackendError;
    case 5:
        return PlatformStartPresenceImportErrorReason::BackendTooManyRequests;
    case 6:
        return PlatformStartPresenceImportErrorReason::BackendUnknownResponse;
    case 101:
        return PlatformStartPresenceImportErrorReason::NetworkError;
    case 600:
        return PlatformStartPresenceImportErrorReason::ImportInProgress;
    default:
        return PlatformStartPresenceImportErrorReason::UnknownError;
    }
}

FriendInfo parseFriendInfo(const Poco::JSON::Object::Ptr& object, const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing FriendInfoList", [&] {
        return FriendInfo{
            ExternalUserId(platform, json::extractField<std::string, TracedError>("User ID", *object, "user_id")),
            json::extractField<std::string, TracedError>("User Name", *object, "user_name"),
            json::extractOptionalField<std::string, TracedError>("Avatar Url", *object, "avatar_url"),
            json::extractOptionalField<std::string, TracedError>("Profile Url", *object, "profile_url")};
    });
}

std::vector<FriendInfo> parseFriendInfos(const Poco::JSON::Array::Ptr& array,
                                         const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing FriendInfoList", [&] {
        return fromJsonArray<FriendInfo>(
            array, [&](const Poco::JSON::Object::Ptr& object) { return parseFriendInfo(object, platform); });
    });
}

PresenceInfo parsePresence(const Poco::JSON::Object::Ptr& object, const fundamentals::SupportedPlatform& platform)
{
    PresenceInfo presence;
    presence.state = external_platforms_fundamentals::toUserState(
        json::extractField<std::string, TracedError>("Presence State", *object, "presence_state"));
    if (const auto game = json::extractOptionalField<std::string, TracedError>("Game ID", *object, "game_id")) {
        presence.gameReleaseKey = fundamentals::GameReleaseKey(platform, *game);
    }
    presence.gameTitle = json::extractOptionalField<std::string, TracedError>("Game Title", *object, "game_title");
    presence.inGameStatus =
        json::extractOptionalField<std::string, TracedError>("In Game Status", *object, "in_game_status");
    presence.fullStatus = json::extractOptionalField<std::string, TracedError>("Full Status", *object, "full_status");
    return presence;
}

UserInfo parseUserInfo(const Poco::JSON::Object::Ptr& object, const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing UserInfoList", [&] {
        UserInfo user{
            ExternalUserId(platform, json::extractField<std::string, TracedError>("User ID", *object, "user_id")),
            json::extractField<bool, TracedError>("Is Friend", *object, "is_friend"),
            json::extractField<std::string, TracedError>("User Name", *object, "user_name"),
            json::extractOptionalField<std::string, TracedError>("Avatar URL", *object, "avatar_url"),
            {},
            {}};
        user.presence = parsePresence(json::extractObject<TracedError>("User Presence", *object, "presence"), platform);
        user.profileUrl = json::extractOptionalField<std::string, TracedError>("Profile URL", *object, "profile_url");
        return user;
    });
}

std::vector<UserInfo> parseUserInfos(const Poco::JSON::Array::Ptr& array,
                                     const fundamentals::SupportedPlatform& platform)
{
    return wrappingLogicErrors("error parsing UserInfoList", [&] {
        return fromJsonArray<UserInfo>(
            array, [&](const Poco::JSON::Object::Ptr& object) { return parseUserInfo(object, platform); });
    });
}

std::shared_ptr<PluginFriendsProxy> PluginFriendsProxy::create(JsonRpcDispatcher& dispatcher,
                                                               fundamentals::SupportedPlatform platform)
{
    struct Made : PluginFriendsProxy {
        Made(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform)
            : PluginFriendsProxy(dispatcher, std::move(platform))
        {
        }
    };
    return std::make_shared<Made>(dispatcher, std::move(platform));
}

PluginFriendsProxy::PluginFriendsProxy(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform)
    : m_dispatcher(dispatcher), m_platform(std::move(platform))
{
    const auto onFriend = [this](const Poco::JSON::Object::Ptr& params, bool added) {
        const auto object = objectMember(params, "friend_info");
        if (object.isNull()) {
            if (added) {
                Logger::Warning("No friend info for new friend. Ignoring notification.");
            } else {
                Logger::Warning("No friend info for friend info update. Ignoring notification.");
            }
            return;
        }
        try {
            const FriendInfo parsed = parseFriendInfo(object, m_platform);
            if (added) {
                emit friendAdded(parsed);
            } else {
                emit friendInfoUpdated(parsed);
            }
        } catch (const TracedError& error) {
            Logger::Error("parseFriendInfo error: {}", error.what());
        }
    };
    m_dispatcher.registerOnNotificationCallback(
        "friend_added", [onFriend](const Poco::JSON::Object::Ptr& params) { onFriend(params, true); });
    m_dispatcher.registerOnNotificationCallback("friend_removed", [this](const Poco::JSON::Object::Ptr& params) {
        const std::string id = json::extractField<std::string, TracedError>("Removed friend ID", *params, "user_id");
        if (id.empty()) {
            Logger::Warning("No friend ID for removed friend. Ignoring notification.");
            return;
        }
        emit friendRemoved(ExternalUserId(m_platform, id));
    });
    m_dispatcher.registerOnNotificationCallback(
        "friend_updated", [onFriend](const Poco::JSON::Object::Ptr& params) { onFriend(params, false); });
}

void PluginFriendsProxy::importFriends()
{
    m_dispatcher.callMethod("import_friends", {},
                            std::make_shared<WeakProxyListener<PluginFriendsProxy>>(shared_from_this()),
                            userImportTimeout, false);
}

void PluginFriendsProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    const auto list = arrayMember(result, "friend_info_list");
    if (list.isNull()) {
        Logger::Error("handleFriendsSuccess: no 'friendList' in response");
        emit importFriendsFailure(PlatformFriendsImportErrorReason::Unknown, {}, {});
        return;
    }
    try {
        emit importFriendsSuccess(parseFriendInfos(list, m_platform));
    } catch (const TracedError& error) {
        Logger::Error("parseFriends error: {}", error.what());
        emit importFriendsFailure(PlatformFriendsImportErrorReason::Unknown, {}, {});
    }
}

void PluginFriendsProxy::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                       const JsonRpcErrorMessage& message, const Poco::JSON::Object::Ptr&)
{
    const auto [type, text] = pluginErrorTexts(internalType, message);
    emit importFriendsFailure(userImportReason<PlatformFriendsImportErrorReason>(code), type, text);
}

std::shared_ptr<PluginUserInfosProxy> PluginUserInfosProxy::create(JsonRpcDispatcher& dispatcher,
                                                                   fundamentals::SupportedPlatform platform)
{
    struct Made : PluginUserInfosProxy {
        Made(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform)
            : PluginUserInfosProxy(dispatcher, std::move(platform))
        {
        }
    };
    return std::make_shared<Made>(dispatcher, std::move(platform));
}

PluginUserInfosProxy::PluginUserInfosProxy(JsonRpcDispatcher& dispatcher, fundamentals::SupportedPlatform platform)
    : m_dispatcher(dispatcher), m_platform(std::move(platform))
{
    const auto onUser = [this](const Poco::JSON::Object::Ptr& params, bool added) {
        const auto object = objectMember(params, "user_info");
        if (object.isNull()) {
            if (added) {
                Logger::Warning("No user info for new friend. Ignoring notification.");
            } else {
                Logger::Warning("No user info for updated friend. Ignoring notification.");
            }
            return;
        }
        try {
            const UserInfo parsed = parseUserInfo(object, m_platform);
            if (added) {
                emit friendAdded(parsed);
            } else {
                emit friendUserInfoUpdated(parsed);
            }
        } catch (const TracedError& error) {
            Logger::Error("parseUserInfo error: {}", error.what());
        }
    };
    m_dispatcher.registerOnNotificationCallback(
        "friend_added", [onUser](const Poco::JSON::Object::Ptr& params) { onUser(params, true); });
    m_dispatcher.registerOnNotificationCallback(
        "friend_updated", [onUser](const Poco::JSON::Object::Ptr& params) { onUser(params, false); });
    m_dispatcher.registerOnNotificationCallback("friend_removed", [this](const Poco::JSON::Object::Ptr& params) {
        const std::string id = json::extractField<std::string, TracedError>("Removed friend ID", *params, "user_id");
        if (id.empty()) {
            Logger::Warning("No user ID for removed friend. Ignoring notification.");
            return;
        }
        emit friendRemoved(ExternalUserId(m_platform, id));
    });
}

void PluginUserInfosProxy::importFriends()
{
    m_dispatcher.callMethod("import_friends", {},
                            std::make_shared<WeakProxyListener<PluginUserInfosProxy>>(shared_from_this()),
                            userImportTimeout, false);
}

std::uint32_t PluginUserInfosProxy::importUserInfos(const ExternalUserIds& ids)
{
    const auto importId = static_cast<std::uint32_t>(++m_importCounter);
    m_dispatcher.callMethod("import_user_infos", userIdListParams(ids),
                            std::make_shared<ImportUserInfosListener>(shared_from_this(), importId, ids),
                            userImportTimeout, false);
    return importId;
}

void PluginUserInfosProxy::responseSuccess(const Poco::JSON::Object::Ptr& result)
{
    const auto list = arrayMember(result, "user_info_list");
    if (list.isNull()) {
        Logger::Error("handleFriendsSuccess: no 'friendList' in response");
        emit importFriendsFailure(PlatformFriendsImportErrorReason::Unknown, {}, {});
        return;
    }
    try {
        emit importFriendsSuccess(parseUserInfos(list, m_platform));
    } catch (const TracedError& error) {
        Logger::Error("parseUserInfos error: {}", error.what());
        emit importFriendsFailure(PlatformFriendsImportErrorReason::Unknown, {}, {});
    }
}

void PluginUserInfosProxy::responseError(long long code, const JsonRpcErrorInternalType& internalType,
                                         const JsonRpcErrorMessage& message, const Poco::JSON::Object::Ptr&)
{
    const auto [type, text] = pluginErrorTexts(internalType, message);
    emit importFriendsFailure(userImportReason<PlatformFriendsImportErrorReason>(code), type, text);
}

void PluginUserInfosProxy::handleUserInfosSuccess(std::uint32_t importId, const ExternalUserIds& ids,
                                                  const Poco::JSON::Object::Ptr& result)
{
    const auto list = arrayMember(result, "user_info_list");
    if (list.isNull()) {
        Logger::Error("handleUserInfosSuccess: no 'userInfoList' in response");
        emit importUserInfosFailure(importId, ids, PlatformUsersImportErrorReason::Unknown, {}, {});
        return;
    }
    try {
        emit importUserInfosSuccess(importId, parseUserInfos(list, m_platform));
    } catch (const TracedError& error) {
        Logger::Error("parseUserInfos error: {}", error.what());
        emit importUserInfosFailure(importId, ids, PlatformUsersImportErrorReason::Unknown, {}, {});
    }
}

std::shared_ptr<PluginPresenceProxy> PluginPresenceProxy::create(JsonRpcDispatcher& dispatcher,
                                                                 const fundamentals::SupportedPlatform& platform)
{
    struct Made : PluginPresenceProxy {
        Made(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform)
            : PluginPresenceProxy(dispatcher, platform)
        {
        }
    };
    return std::make_shared<Made>(dispatcher, platform);
}

PluginPresenceProxy::PluginPresenceProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::USER_PRESENCE_IMPORT_SUCCESS, [this](const Poco::JSON::Object::Ptr& params) {
            onPresence(ipc::notification::USER_PRESENCE_IMPORT_SUCCESS, params, false);
        });
    m_dispatcher.registerOnNotificationCallback(
        ipc::notification::USER_PRESENCE_IMPORT_FAILURE,
        [this](const Poco::JSON::Object::Ptr& params) { onPresenceFailure(params); });
    m_dispatcher.registerOnNotificationCallback(
        "user_presence_import_finished", [this](const Poco::JSON::Object::Ptr&) {
            Logger::Info("All user presence informations received from plugin.");
            emit importFinished();
        });
    m_dispatcher.registerOnNotificationCallback(ipc::notification::USER_PRESENCE_UPDATED,
                                                [this](const Poco::JSON::Object::Ptr& params) {
                                                    onPresence(ipc::notification::USER_PRESENCE_UPDATED, params, true);
                                                });
}

void PluginPresenceProxy::startPresenceImport(const ExternalUserIds& ids)
{
    using Listener = StartBatchImportListener<PluginPresenceProxy, PlatformStartPresenceImportErrorReason>;
    m_dispatcher.callMethod("start_user_presence_import", userIdListParams(ids),
                            std::make_shared<Listener>(shared_from_this(), &PluginPresenceProxy::startImportSuccess,
                                                       &PluginPresenceProxy::startImportFailure,
                                                       &startPresenceImportReason),
                            std::chrono::milliseconds(10000), false);
}

void PluginPresenceProxy::onPresence(const std::string& notification, const Poco::JSON::Object::Ptr& params,
                                     bool update)
{
    guardNotification(notification, [&] {
        const ExternalUserId user(m_platform,
                                  json::extractField<std::string, TracedError>("user_id", *params, "user_id"));
        if (update) {
            Logger::Info("Presence information updated for user {}", user);
        } else {
            Logger::Info("Successfully imported presence information for user {}", user);
        }
        const PresenceInfo presence =
            parsePresence(json::extractObject<TracedError>("presence", *params, "presence"), m_platform);
        if (update) {
            emit presenceUpdated(user, presence);
        } else {
            emit presenceImportSuccess(user, presence);
        }
    });
}

void PluginPresenceProxy::onPresenceFailure(const Poco::JSON::Object::Ptr& params)
{
    guardNotification(ipc::notification::USER_PRESENCE_IMPORT_FAILURE, [&] {
        const ExternalUserId user(m_platform,
                                  json::extractField<std::string, TracedError>("user_id", *params, "user_id"));
        Logger::Info("Failed to import presence information for user {}", user);
        const auto error = objectMember(params, "error");
        if (error.isNull()) {
            Logger::Error("Failed to parse {} notification, error details missing.",
                          ipc::notification::USER_PRESENCE_IMPORT_FAILURE);
            return;
        }
        auto type =
            json::extractOptionalField<std::string, TracedError>("Plugin error internal type", *error, "internal_type");
        auto message = json::extractOptionalField<std::string, TracedError>("Plugin error message", *error, "message");
        const int code = json::extractField<int, TracedError>("code", *error, "code");
        emit presenceImportFailure(user, userImportReason<PlatformPresenceImportErrorReason>(code), type, message);
    });
}

}  // namespace tolvan::plugin_platform::internals
