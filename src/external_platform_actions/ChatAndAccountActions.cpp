#include "external_platform_actions/ChatAndAccountActions.h"

#include "communication/ActionVisitor.h"

#include <utility>

#define TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH(Name)                                                                      \
    void Name::execute(communication::ActionVisitor& visitor) const                                                    \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<communication::Action> Name::clone() const                                                         \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }

namespace tolvan::external_platforms_fundamentals {

ExternalChatMessageRequestAction::ExternalChatMessageRequestAction(const RoomId& room, std::string content)
    : m_room(room), m_content(std::move(content))
{
}
TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH(ExternalChatMessageRequestAction)

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::external_platforms {

MarkBackendChatRoomAsReadAction::MarkBackendChatRoomAsReadAction(std::string backendRoomId)
    : m_backendRoomId(std::move(backendRoomId))
{
}
TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH(MarkBackendChatRoomAsReadAction)

ExternalAccountConnectedAction::ExternalAccountConnectedAction(external_platforms_fundamentals::ExternalUserId userId)
    : PlatformAction(userId.platform()), m_userId(std::move(userId))
{
}
TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH(ExternalAccountConnectedAction)

ExternalAccountDisconnectedAction::ExternalAccountDisconnectedAction(fundamentals::SupportedPlatform platform)
    : PlatformAction(std::move(platform))
{
}
TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH(ExternalAccountDisconnectedAction)

}  // namespace tolvan::external_platforms

#undef TOLVAN_CHAT_ACCOUNT_ACTION_DISPATCH
