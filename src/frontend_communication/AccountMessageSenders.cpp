#include "frontend_communication/AccountMessageSenders.h"

#include "frontend_communication/MessageSender.h"
#include "frontend_communication/internals/BackendJsonText.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "ui/UiActions.h"
#include "user_library/ActivityFeedActions.h"

#include <fmt/format.h>

#include <memory>

namespace tolvan::frontend_communication {

ActivityMessageSender::ActivityMessageSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

ActivityMessageSender::~ActivityMessageSender() = default;

void ActivityMessageSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void ActivityMessageSender::visit(const user_library::FriendsRecentPlaySessionsRetrievedAction& action)
{
    fundamentals::JsonMessageBuilder message;
    message.makeCommand("FriendsRecentPlaySessionsData")
        .addProperty("content", std::make_shared<fundamentals::JsonMessageBuilder::JsonObjectLiteral>(
                                    internals::reserializedBackendJson(action.friendsRecentPlaySessions(),
                                                                       "friends' recent play sessions")));
    m_messageSender.publishToJs(message.toString());
}

void ActivityMessageSender::visit(const user_library::ActivityFeedRetrievedAction& action)
{
    const user_library::ActivityFeedResponse& response = action.response();
    fundamentals::JsonMessageBuilder message;
    auto& fields = message.makeCommand("ActivityFeed");
    fundamentals::Optional<long long> code;
    if (response.responseCode.hasValue()) {
        code = static_cast<long long>(*response.responseCode);
    }
    fields.addNullableNumericSignedProperty("responseCode", code);
    fields.addStringProperty("reason", fmt::format("{}", response.reason));
    fields.addStringProperty("gameReleaseKey", response.gameReleaseKey.str());
    fields.addNullableStringProperty("content", response.content);
    m_messageSender.publishToJs(message.toString());
}

AuthenticationMessageSender::AuthenticationMessageSender(MessageSender& messageSender) : m_messageSender(messageSender)
{
}

AuthenticationMessageSender::~AuthenticationMessageSender() = default;

void AuthenticationMessageSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void AuthenticationMessageSender::visit(const ui::AuthenticationStateAction& action)
{
    fundamentals::JsonMessageBuilder message;
    message.makeCommand("AuthenticationStateChanged")
        .addStringProperty("authenticationState", fmt::format("{}", action.state()));
    m_messageSender.publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
