#include "plugin_platform/internals/ChatProxy.h"

#include "fundamentals/ToString.h"
#include "plugin_platform/internals/FromJsonArray.h"
#include "plugin_platform/internals/ProxySupport.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/Exception.h>
#include <fmt/format.h>

namespace tolvan::plugin_platform::internals {
namespace {

using error_handling::TracedError;
using external_platforms_fundamentals::ChatMessage;
using external_platforms_fundamentals::PlatformChatImportRoomHistoryErrorReason;
using external_platforms_fundamentals::PlatformChatImportRoomsErrorReason;
using external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason;
using external_platforms_fundamentals::PlatformChatSendMessageErrorReason;
using external_platforms_fundamentals::Room;
using external_platforms_fundamentals::RoomId;
using service_library::Logger;

ChatMessage parseMessage(const Poco::JSON::Object::Ptr& object, const fundamentals::SupportedPlatform& platform)
{
    std::string id = json::extractField<std::string, TracedError>("Message ID", *object, "message_id");
    external_platforms_fundamentals::ExternalUserId sender(
        platform, json::extractField<std::string, TracedError>("Sender ID", *object, "sender_id"));
    const auto sent = json::extractField<std::uint64_t, TracedError>("Sent time", *object, "sent_time");
    return ChatMessage{std::move(id), std::move(sender),
                       ChatTimePoint(std::chrono::microseconds(static_cast<long long>(sent) * 1000000)),
                       json::extractField<std::string, TracedError>("Message text", *object, "message_text")};
}

Room parseRoom(const Poco::JSON::Object::Ptr& object, const fundamentals::SupportedPlatform& platform)
{
    return Room{RoomId(platform, json::extractField<std::string, TracedError>("Room ID", *object, "room_id")),
                json::extractField<std::uint64_t, TracedError>("Unread message count", *object, "unread_message_count"),
                json::extractOptionalField<std::string, TracedError>("Last message ID", *object, "last_message_id")
                    .valueOr(std::string())};
}

// The array's elements in order; a Poco error while they are read becomes "Failed to extract <field>
// field".
template <typename T, typename Parse>
std::vector<T> extractedArray(const Poco::JSON::Object::Ptr& result, const std::string& field, std::string_view label,
                              Parse&& parse)
{
    try {
        return fromJsonArray<T>(json::extractArray<TracedError>(label, *result, field), parse);
    } catch (const Poco::Exception& error) {
        throw TracedError(fmt::format("Failed to extract {} field", field), error);
    }
}

template <typename Reason>
Reason chatReason(long long code, Reason timeout, Reason aborted, Reason unknown)
{
    switch (code) {
    case JsonRpcDispatcher::timeoutCode:
        return timeout;
    case JsonRpcDispatcher::abortedCode:
        return aborted;
    default:
        return unknown;
    }
}

Poco::JSON::Object::Ptr roomParams(const RoomId& roomId)
{
    Poco::JSON::Object::Ptr params(new Poco::JSON::Object);
    params->set("room_id", roomId.id());
    return params;
}

}  // namespace

Poco::JSON::Object::Ptr sendMessageParamsToJson(const SendMessageParams& params)
{
    auto json = roomParams(params.roomId);
    json->set("message_text", params.text);
    return json;
}

Poco::JSON::Object::Ptr markAsReadParamsToJson(const MarkAsReadParams& params)
{
    auto json = roomParams(params.roomId);
    json->set("message_id", params.lastMessageId);
    return json;
}

Poco::JSON::Object::Ptr importRoomHistoryFromTimestampParamsToJson(const ImportRoomHistoryFromTimestampParams& params)
{
    auto json = roomParams(params.roomId);
    json->set("from_timestamp", static_cast<Poco::Int64>(params.timestamp.time_since_epoch().count() / 1000000));
    return json;
}

Poco::JSON::Object::Ptr importRoomHistoryFromMessageParamsToJson(const ImportRoomHistoryFromMessageParams& params)
{
    auto json = roomParams(params.roomId);
    json->set("message_id", params.messageId);
    return json;
}

external_platforms_fundamentals::Rooms parseRooms(const Poco::JSON::Object::Ptr& result,
                                                  const fundamentals::SupportedPlatform& platform)
{
    return extractedArray<Room>(result, "rooms", "Chat rooms",
                                [&](const Poco::JSON::Object::Ptr& room) { return parseRoom(room, platform); });
}

MessagesParams parseMessages(const Poco::JSON::Object::Ptr& result, const fundamentals::SupportedPlatform& platform)
{
    return MessagesParams{
        extractedArray<ChatMessage>(result, "messages", "Chat messages", [&](const Poco::JSON::Object::Ptr& message) {
            return parseMessage(message, platform);
        })};
}

RoomUpdateParams parseRoomUpdateParams(const Poco::JSON::Object::Ptr& params,
                                       const fundamentals::SupportedPlatform& platform)
{
    RoomUpdateParams update{
        RoomId(platform, json::extractField<std::string, TracedError>("Room ID", *params, "room_id")), {}, {}};
    if (const auto count = json::extractOptionalField<std::uint64_t, TracedError>("Unread message count", *params,
                                                                                  "unread_message_count")) {
        update.unreadMessageCount = static_cast<std::size_t>(*count);
    }
    if (params->has("messages")) {
        if (!params->isArray("messages")) {
            throw TracedError("JSON Field 'messages' is not an array (or does not exist). " +
                              fundamentals::string_algorithms::toString(*params));
        }
        update.messages =
            fromJsonArray<ChatMessage>(params->getArray("messages"), [&](const Poco::JSON::Object::Ptr& message) {
                return parseMessage(message, platform);
            });
    }
    if (update.messages.empty() && !update.unreadMessageCount.hasValue()) {
        throw TracedError("Not enough data for room update: " + fundamentals::string_algorithms::toString(*params));
    }
    return update;
}

PlatformChatSendMessageErrorReason parseSendMessageErrorCode(long long code)
{
    using R = PlatformChatSendMessageErrorReason;
    return code == 300 ? R::TooManyMessagesSent : chatReason(code, R::Timeout, R::Aborted, R::UnknownError);
}

PlatformChatMarkAsReadErrorReason parseMarkAsReadErrorCode(long long code)
{
    using R = PlatformChatMarkAsReadErrorReason;
    return code == 400 ? R::IncoherentLastMessageId : chatReason(code, R::Timeout, R::Aborted, R::UnknownError);
}

PlatformChatImportRoomsErrorReason parseImportRoomsErrorCode(long long code)
{
    using R = PlatformChatImportRoomsErrorReason;
    return chatReason(code, R::Timeout, R::Aborted, R::UnknownError);
}

PlatformChatImportRoomHistoryErrorReason parseImportRoomHistoryErrorCode(long long code)
{
    using R = PlatformChatImportRoomHistoryErrorReason;
    return code == 500 ? R::MessageNotFound : chatReason(code, R::Timeout, R::Aborted, R::UnknownError);
}

class PluginChatProxy::SendMessageListener : public JsonRpcResponseListener {
public:
    SendMessageListener(const std::shared_ptr<PluginChatProxy>& proxy,
                        external_platforms_fundamentals::LocalMessageId id)
        : m_proxy(proxy), m_id(id)
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->sendMessageSuccess(m_id);
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->sendMessageFailure(m_id, parseSendMessageErrorCode(code));
        }
    }

private:
    std::weak_ptr<PluginChatProxy> m_proxy;
    external_platforms_fundamentals::LocalMessageId m_id;
};

class PluginChatProxy::MarkAsReadListener : public JsonRpcResponseListener {
public:
    MarkAsReadListener(const std::shared_ptr<PluginChatProxy>& proxy, RoomId roomId, std::string lastMessageId)
        : m_proxy(proxy), m_roomId(std::move(roomId)), m_lastMessageId(std::move(lastMessageId))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->markAsReadSuccess(m_roomId, m_lastMessageId);
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->markAsReadFailure(m_roomId, m_lastMessageId, parseMarkAsReadErrorCode(code));
        }
    }

private:
    std::weak_ptr<PluginChatProxy> m_proxy;
    RoomId m_roomId;
    std::string m_lastMessageId;
};

class PluginChatProxy::ImportRoomsListener : public JsonRpcResponseListener {
public:
    explicit ImportRoomsListener(const std::shared_ptr<PluginChatProxy>& proxy) : m_proxy(proxy) {}
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (const auto proxy = m_proxy.lock()) {
            try {
                emit proxy->importRoomsSuccess(parseRooms(result, proxy->m_platform));
            } catch (const TracedError&) {
                emit proxy->importRoomsFailure(PlatformChatImportRoomsErrorReason::UnknownError);
            }
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->importRoomsFailure(parseImportRoomsErrorCode(code));
        }
    }

private:
    std::weak_ptr<PluginChatProxy> m_proxy;
};

class PluginChatProxy::ImportRoomHistoryListener : public JsonRpcResponseListener {
public:
    ImportRoomHistoryListener(const std::shared_ptr<PluginChatProxy>& proxy, RoomId roomId)
        : m_proxy(proxy), m_roomId(std::move(roomId))
    {
    }
    void responseSuccess(Poco::SharedPtr<Poco::JSON::Object> result) override
    {
        if (const auto proxy = m_proxy.lock()) {
            try {
                emit proxy->importRoomHistorySuccess(m_roomId, parseMessages(result, proxy->m_platform).messages);
            } catch (const TracedError&) {
                emit proxy->importRoomHistoryFailure(m_roomId, PlatformChatImportRoomHistoryErrorReason::UnknownError);
            }
        }
    }
    void responseError(long long code, const JsonRpcErrorInternalType&, const JsonRpcErrorMessage&,
                       Poco::SharedPtr<Poco::JSON::Object>) override
    {
        if (const auto proxy = m_proxy.lock()) {
            emit proxy->importRoomHistoryFailure(m_roomId, parseImportRoomHistoryErrorCode(code));
        }
    }

private:
    std::weak_ptr<PluginChatProxy> m_proxy;
    RoomId m_roomId;
};

std::shared_ptr<PluginChatProxy> PluginChatProxy::create(JsonRpcDispatcher& dispatcher,
                                                         const fundamentals::SupportedPlatform& platform)
{
    struct Made : PluginChatProxy {
        Made(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform)
            : PluginChatProxy(dispatcher, platform)
        {
        }
    };
    return std::make_shared<Made>(dispatcher, platform);
}

PluginChatProxy::PluginChatProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform)
    : m_dispatcher(dispatcher), m_platform(platform)
{
    m_dispatcher.registerOnNotificationCallback("chat_room_updated", [this](const Poco::JSON::Object::Ptr& params) {
        try {
            const RoomUpdateParams update = parseRoomUpdateParams(params, m_platform);
            emit roomUpdated(update.roomId, update.unreadMessageCount, update.messages);
        } catch (const TracedError& error) {
            Logger::Error("roomUpdated error: {}", error.what());
        }
    });
}

void PluginChatProxy::checkRoomPlatform(const RoomId& roomId) const
{
    if (roomId.platform() != m_platform) {
        Logger::Warning("Chat room {} is not of platform {}; its id text is sent as it stands.", roomId,
                        m_platform.str());
    }
}

external_platforms_fundamentals::LocalMessageId PluginChatProxy::sendMessage(const RoomId& roomId,
                                                                             const std::string& text)
{
    checkRoomPlatform(roomId);
    const external_platforms_fundamentals::LocalMessageId id = m_nextMessageId++;
    m_dispatcher.callMethod("send_message", sendMessageParamsToJson({roomId, text}),
                            std::make_shared<SendMessageListener>(shared_from_this(), id),
                            std::chrono::milliseconds(10000), true);
    return id;
}

void PluginChatProxy::markAsRead(const RoomId& roomId, const std::string& lastMessageId)
{
    checkRoomPlatform(roomId);
    m_dispatcher.callMethod("mark_as_read", markAsReadParamsToJson({roomId, lastMessageId}),
                            std::make_shared<MarkAsReadListener>(shared_from_this(), roomId, lastMessageId),
                            std::chrono::milliseconds(10000), false);
}

void PluginChatProxy::importRooms()
{
    m_dispatcher.callMethod("import_rooms", {}, std::make_shared<ImportRoomsListener>(shared_from_this()),
                            std::chrono::milliseconds(30000), false);
}

void PluginChatProxy::importRoomHistory(const RoomId& roomId, const TimePoint& from)
{
    checkRoomPlatform(roomId);
    m_dispatcher.callMethod("import_room_history_from_timestamp",
                            importRoomHistoryFromTimestampParamsToJson({roomId, from}),
                            std::make_shared<ImportRoomHistoryListener>(shared_from_this(), roomId),
                            std::chrono::milliseconds(60000), false);
}

void PluginChatProxy::importRoomHistory(const RoomId& roomId, const std::string& fromMessageId)
{
    checkRoomPlatform(roomId);
    m_dispatcher.callMethod("import_room_history_from_message",
                            importRoomHistoryFromMessageParamsToJson({roomId, fromMessageId}),
                            std::make_shared<ImportRoomHistoryListener>(shared_from_this(), roomId),
                            std::chrono::milliseconds(60000), false);
}

void PluginChatProxy::onLogIn(const std::string& userId)
{
    m_userId = external_platforms_fundamentals::ExternalUserId(m_platform, userId);
}

void PluginChatProxy::onLogOut()
{
    m_userId = fundamentals::nullOpt;
}

}  // namespace tolvan::plugin_platform::internals
