#pragma once

#include "external_platforms_fundamentals/plugins/Features.h"
#include "fundamentals/SupportedPlatform.h"
#include "plugin_platform/internals/JsonRpcDispatcher.h"

#include <Poco/JSON/Object.h>

#include <chrono>
#include <compare>
#include <memory>
#include <vector>

// The chat of a plug-in platform: messages sent to rooms of the other store, rooms marked read,
// rooms and histories imported, and the plug-in's room updates. A message's text is the users' own:
// it leaves only in the masked "send_message" call. On the thread of the plug-in's dispatcher.
namespace tolvan::plugin_platform::internals {

using ChatTimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

struct SendMessageParams {
    external_platforms_fundamentals::RoomId roomId;
    std::string text;
    friend bool operator==(const SendMessageParams&, const SendMessageParams&) = default;
};

struct MarkAsReadParams {
    external_platforms_fundamentals::RoomId roomId;
    std::string lastMessageId;
    friend bool operator==(const MarkAsReadParams&, const MarkAsReadParams&) = default;
    // By room, then by message id.
    friend bool operator<(const MarkAsReadParams& left, const MarkAsReadParams& right)
    {
        if (left.roomId == right.roomId) {
            return left.lastMessageId < right.lastMessageId;
        }
        return left.roomId < right.roomId;
    }
};

struct ImportRoomHistoryFromTimestampParams {
    external_platforms_fundamentals::RoomId roomId;
    ChatTimePoint timestamp;
    friend bool operator==(const ImportRoomHistoryFromTimestampParams&,
                           const ImportRoomHistoryFromTimestampParams&) = default;
};

struct ImportRoomHistoryFromMessageParams {
    external_platforms_fundamentals::RoomId roomId;
    std::string messageId;
    friend bool operator==(const ImportRoomHistoryFromMessageParams&,
                           const ImportRoomHistoryFromMessageParams&) = default;
};

struct RoomUpdateParams {
    external_platforms_fundamentals::RoomId roomId;
    fundamentals::Optional<std::size_t> unreadMessageCount;
    std::vector<external_platforms_fundamentals::ChatMessage> messages;
    friend bool operator==(const RoomUpdateParams&, const RoomUpdateParams&) = default;
};

struct MessagesParams {
    std::vector<external_platforms_fundamentals::ChatMessage> messages;
    friend bool operator==(const MessagesParams&, const MessagesParams&) = default;
};

Poco::JSON::Object::Ptr sendMessageParamsToJson(const SendMessageParams& params);
Poco::JSON::Object::Ptr markAsReadParamsToJson(const MarkAsReadParams& params);
// "from_timestamp": whole seconds since the epoch, truncated toward zero.
Poco::JSON::Object::Ptr importRoomHistoryFromTimestampParamsToJson(const ImportRoomHistoryFromTimestampParams& params);
Poco::JSON::Object::Ptr importRoomHistoryFromMessageParamsToJson(const ImportRoomHistoryFromMessageParams& params);
external_platforms_fundamentals::Rooms parseRooms(const Poco::JSON::Object::Ptr& result,
                                                  const fundamentals::SupportedPlatform& platform);
MessagesParams parseMessages(const Poco::JSON::Object::Ptr& result, const fundamentals::SupportedPlatform& platform);
RoomUpdateParams parseRoomUpdateParams(const Poco::JSON::Object::Ptr& params,
                                       const fundamentals::SupportedPlatform& platform);

external_platforms_fundamentals::PlatformChatSendMessageErrorReason parseSendMessageErrorCode(long long code);
external_platforms_fundamentals::PlatformChatMarkAsReadErrorReason parseMarkAsReadErrorCode(long long code);
external_platforms_fundamentals::PlatformChatImportRoomsErrorReason parseImportRoomsErrorCode(long long code);
external_platforms_fundamentals::PlatformChatImportRoomHistoryErrorReason
parseImportRoomHistoryErrorCode(long long code);

class PluginChatProxy : public external_platforms_fundamentals::Chat,
                        public std::enable_shared_from_this<PluginChatProxy> {
public:
    class SendMessageListener;
    class MarkAsReadListener;
    class ImportRoomsListener;
    class ImportRoomHistoryListener;

    static std::shared_ptr<PluginChatProxy> create(JsonRpcDispatcher& dispatcher,
                                                   const fundamentals::SupportedPlatform& platform);

    external_platforms_fundamentals::LocalMessageId sendMessage(const external_platforms_fundamentals::RoomId& roomId,
                                                                const std::string& text) override;
    void markAsRead(const external_platforms_fundamentals::RoomId& roomId, const std::string& lastMessageId) override;
    void importRooms() override;
    void importRoomHistory(const external_platforms_fundamentals::RoomId& roomId, const TimePoint& from) override;
    void importRoomHistory(const external_platforms_fundamentals::RoomId& roomId,
                           const std::string& fromMessageId) override;
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> userId() override { return m_userId; }
    void onLogIn(const std::string& userId) override;
    void onLogOut() override;

protected:
    PluginChatProxy(JsonRpcDispatcher& dispatcher, const fundamentals::SupportedPlatform& platform);

private:
    void checkRoomPlatform(const external_platforms_fundamentals::RoomId& roomId) const;

    JsonRpcDispatcher& m_dispatcher;
    fundamentals::SupportedPlatform m_platform;
    external_platforms_fundamentals::LocalMessageId m_nextMessageId = 0;
    fundamentals::Optional<external_platforms_fundamentals::ExternalUserId> m_userId;
};

}  // namespace tolvan::plugin_platform::internals
