#pragma once

#include "communication/Action.h"
#include "external_platforms_fundamentals/ExternalUserId.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "fundamentals/SupportedPlatform.h"

#include <memory>
#include <string>
#include <string_view>

// The actions with which the backend's push messages reach the external-platform controllers: a
// chat message to send through another platform, a backend chat room to mark as read, an external
// account connected or disconnected. Immutable values; any thread may publish them.
namespace tolvan::external_platforms_fundamentals {

// Asks the platform's chat feature to send the text to the room.
class ExternalChatMessageRequestAction : public communication::Action {
public:
    ExternalChatMessageRequestAction(const RoomId& room, std::string content);

    const RoomId& roomId() const { return m_room; }
    const std::string& content() const { return m_content; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    RoomId m_room;
    std::string m_content;
};

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::external_platforms {

// The logger channel of external-platform chat.
inline constexpr std::string_view chatChannel = "Chat";

// Marks a backend chat room as read.
class MarkBackendChatRoomAsReadAction : public communication::Action {
public:
    explicit MarkBackendChatRoomAsReadAction(std::string backendRoomId);

    const std::string& backendRoomId() const { return m_backendRoomId; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;

private:
    std::string m_backendRoomId;
};

// An external account of the user was connected.
class ExternalAccountConnectedAction : public communication::PlatformAction {
public:
    explicit ExternalAccountConnectedAction(external_platforms_fundamentals::ExternalUserId userId);

    const external_platforms_fundamentals::ExternalUserId& userId() const { return m_userId; }
    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalAccountConnectedAction& left, const ExternalAccountConnectedAction& right)
    {
        return communication::samePlatform(left, right);
    }

private:
    external_platforms_fundamentals::ExternalUserId m_userId;
};

// The user's external account of the platform was disconnected.
class ExternalAccountDisconnectedAction : public communication::PlatformAction {
public:
    explicit ExternalAccountDisconnectedAction(fundamentals::SupportedPlatform platform);

    void execute(communication::ActionVisitor& visitor) const override;
    std::unique_ptr<communication::Action> clone() const override;
    // Held back by platform: one waiting action of the kind per platform.
    friend bool operator==(const ExternalAccountDisconnectedAction& left,
                           const ExternalAccountDisconnectedAction& right)
    {
        return communication::samePlatform(left, right);
    }
};

}  // namespace tolvan::external_platforms
