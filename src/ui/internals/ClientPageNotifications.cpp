/*
 * Carries notification, push and cloud sync traffic between the web page and the application. Page
 * commands are unwrapped by requiredPageArguments, which throws on null, and leave through the
 * displayer or a publish call; pusher events go the other way and become JSON commands. A desktop
 * notification does both: its request goes out at once, and its answer comes back later through a
 * callback that checks m_alive before it touches the handler.
 */
#include "desktop_notifications/DesktopNotification.h"
#include "desktop_notifications/DesktopNotificationTriggeredAction.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "service_library/Logger.h"
#include "service_message_interchange/CloudSyncDialogs.h"
#include "ui/internals/ClientPageHandler.h"
#include "ui/internals/PageArguments.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <stdexcept>

namespace tolvan::ui::internals {

using fundamentals::JsonMessageBuilder;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using service_message_interchange::CloudSyncConflictResolution;
using service_message_interchange::QuotaExceededResponse;

namespace {

// An unknown name has to end in an exception inside throwUnrecognisedText, because the dereference
// at the end needs a value. Callers can therefore publish the result without checking it.
template <typename E>
E pageEnumerator(const std::string& text)
{
    const auto value = fundamentals::enum_traits::EnumTraits<E>::tryFromValueName(text);
    if (!value) {
        fundamentals::enum_traits::throwUnrecognisedText<E>(text);
    }
    return *value;
}

}  // namespace

void ClientPageHandler::onDisplayInteractiveNotificationCallback(const JsonObjectPtr& arguments)
{
    // Both fields are required: getValue throws when one is missing or null. The complete
    // arguments go along too, so the displayer can read further fields.
    const auto& object = requiredPageArguments(arguments, "DisplayInteractiveNotificationCallback");
    const auto action = object.getValue<std::string>("CallbackAction");
    const auto notificationId = object.getValue<std::string>("NotificationId");
    m_displayer.interactiveNotificationClicked(action, notificationId, arguments);
}

void ClientPageHandler::ShowDesktopNotificationHandler::sendResponse(desktop_notifications::Response response) const
{
    JsonMessageBuilder builder;
    builder.makeCommand("DesktopNotificationResponse")
        .addStringProperty("NotificationId", m_notificationId)
        .addStringProperty("NotificationResponse", fmt::format("{}", response));
    m_messageSender->publishToJs(builder.toString());
}

void ClientPageHandler::onShowDesktopNotification(const JsonObjectPtr& arguments)
{
    // The answer handler needs the notification's id, which is available once the notification is
    // built from the arguments. It therefore starts with a default callback and gets the real one
    // afterwards.
    const auto notification = std::make_shared<desktop_notifications::NotificationFromFrontend>(
        arguments, desktop_notifications::DesktopNotification::Callback());
    const ShowDesktopNotificationHandler answer(messageSender(), notification->notificationId());
    // The answer comes from the notification service, possibly after this page handler is gone.
    notification->setCallbackResponse(
        [this, alive = std::weak_ptr<int>(m_alive), answer](desktop_notifications::Response response) {
            // This check has to stay first, as publishAction below goes through this. The log line
            // takes the id from the captured copy of answer, not from the handler.
            if (alive.expired()) {
                service_library::Logger::Debug("Desktop notification response for '{}' arrived after its page closed.",
                                               answer.notificationId());
                return;
            }
            // A removed notification publishes no triggered action, but the page is still told
            // about it.
            if (response != desktop_notifications::Response::Removed) {
                publishAction(std::make_unique<desktop_notifications::DesktopNotificationTriggeredAction>());
            }
            answer.sendResponse(response);
        });
    // Published last, so that a response cannot meet the default callback.
    publishShowDesktopNotificationRequest(notification);
}

void ClientPageHandler::onPusherSubscribeToTypes(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "PusherSubscribeToTypes");
    if (!object.has("Types")) {
        service_library::Logger::Error("Received PusherSubscribeToTypes without '{}' field!", "Types");
        return;
    }
    const auto types = object.getArray("Types");
    if (types.isNull()) {
        service_library::Logger::Error("Received PusherSubscribeToTypes but '{}' field is not an array!", "Types");
        return;
    }
    // Names are collected first and published together, so an element that cannot be converted
    // throws before anything is subscribed. Numbers become text: ["a", 7] gives "a" and "7". An
    // empty array publishes an empty list.
    std::vector<std::string> names;
    for (std::size_t index = 0; index < types->size(); ++index) {
        names.push_back(types->get(static_cast<unsigned>(index)).convert<std::string>());
    }
    publishSubscribeToTypes(names);
}

void ClientPageHandler::onResolveCloudSyncConflict(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "ResolveCloudSyncConflict");
    const fundamentals::ProductId productId(object.getValue<std::string>("gameId"));
    publishResolveCloudSyncConflict(
        productId, pageEnumerator<CloudSyncConflictResolution>(object.getValue<std::string>("resolveWith")));
}

void ClientPageHandler::onCloudSyncQuotaExceeded(const JsonObjectPtr& arguments,
                                                 service_message_interchange::CloudSyncContext context,
                                                 bool readResponse)
{
    const auto& object = requiredPageArguments(arguments, "CloudSyncQuotaExceededResponse");
    const fundamentals::ProductId productId(object.getValue<std::string>("gameId"));
    // With readResponse false the page's "response" is not looked at, even if present, and
    // cancelSync is published. Otherwise the field is required and must name an enumerator.
    const QuotaExceededResponse response =
        readResponse ? pageEnumerator<QuotaExceededResponse>(object.getValue<std::string>("response"))
                     : QuotaExceededResponse::cancelSync;
    publishCloudSyncQuotaExceededResponse(productId, context, response);
}

void ClientPageHandler::handlePusherConnected()
{
    sendCommand("PusherConnected");
}

void ClientPageHandler::handlePusherDisconnected()
{
    sendCommand("PusherDisconnected");
}

void ClientPageHandler::handleMessageFromPusher(const std::string& type, const std::string& data,
                                                const fundamentals::Optional<unsigned long long>& id)
{
    JsonMessageBuilder builder;
    auto& arguments = builder.makeCommand("PusherMessage");
    arguments.addStringProperty("Type", type).addStringProperty("Data", data);
    // As text the id keeps its digits in JavaScript, where the number 9007199254740993 would turn
    // into 9007199254740992. Without an id the property is left out.
    if (id) {
        arguments.addStringProperty("Id", std::to_string(*id));
    }
    messageSender().publishToJs(builder.toString());
}

}  // namespace tolvan::ui::internals
