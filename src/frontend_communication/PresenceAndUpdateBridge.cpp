/*
 * Carries presence, remote configuration and self-update between the pages and the rest of the
 * client, in two directions. Inbound, a command handler enters its command's name in the callback
 * table, and the callback turns the page's arguments into a published action. Outbound, a sender's
 * handleAction() lets the action dispatch itself to the matching visit(), which builds one JSON
 * command and hands it to the message sender. The senders hold that message sender by reference,
 * so it must outlive them.
 */
#include "frontend_communication/PresenceAndUpdateBridge.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/internals/BackendJsonText.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "presence/Presence.h"
#include "presence/PresenceActions.h"
#include "service_library/Logger.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Object.h>

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string>

namespace tolvan::frontend_communication {

PresenceMessageHandler::PresenceMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

PresenceMessageHandler::~PresenceMessageHandler() = default;

void PresenceMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    // The name is what the pages must send, letter for letter, to reach the method paired with it.
    // The table entry refers to this handler, which therefore has to exist for as long as the
    // command can arrive.
    internals::enterCommandCallbacks<PresenceMessageHandler>(
        callbacks, *this, {{"SetPresenceStatus", &PresenceMessageHandler::onSetPresenceStatus}});
}

void PresenceMessageHandler::onSetPresenceStatus(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    // Checked before the try block because the pointer is dereferenced there to read the field.
    if (arguments.isNull()) {
        service_library::Logger::Error("Arguments object for command 'SetPresenceStatus' is null.");
        return;
    }
    try {
        const auto text =
            json::extractField<std::string, error_handling::TracedError>("SetPresenceStatus", *arguments, "presence");
        service_library::Logger::Info("Frontend requesting presence change to '{}'.", text);
        // The conversion runs inside the try block and before publishing: a text that names no
        // presence ends in the catch branch as an Error line, and no action goes out.
        publishAction<presence::PresenceChangeRequestedAction>(presence::toPresence(text));
    } catch (const std::exception& error) {
        logCommandFailure(fmt::format("Failed to parse arguments of 'SetPresenceStatus' command: {}",
                                      error_handling::shortErrorMessage(error)));
    }
}

SelfUpdateCommandHandler::SelfUpdateCommandHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

SelfUpdateCommandHandler::~SelfUpdateCommandHandler() = default;

void SelfUpdateCommandHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<SelfUpdateCommandHandler>(
        callbacks, *this, {{"CheckForTolvanUpdate", &SelfUpdateCommandHandler::onCheckForTolvanUpdate}});
}

// The arguments are never looked at, so a null object is as good as an empty one here.
void SelfUpdateCommandHandler::onCheckForTolvanUpdate(const Poco::SharedPtr<Poco::JSON::Object>&)
{
    publishAction<communication::CheckForSelfUpdateAction>();
}

PresenceSender::PresenceSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

PresenceSender::~PresenceSender() = default;

void PresenceSender::handleAction(const communication::Action& action)
{
    // Double dispatch: the action picks the visit() overload for its own type, so this sender
    // needs no type checks. The other two senders work the same way.
    action.execute(*this);
}

// Sends the presence the action reports, not the one a page asked for, so the pages follow the
// presence in force.
void PresenceSender::visit(const presence::PresenceStatusUpdatedAction& action)
{
    fundamentals::JsonMessageBuilder message;
    message.makeCommand("UpdatedPresenceStatus").addStringProperty("presence", fmt::format("{}", action.presence()));
    m_messageSender.publishToJs(message.toString());
}

RemoteConfigSender::RemoteConfigSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

RemoteConfigSender::~RemoteConfigSender() = default;

void RemoteConfigSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void RemoteConfigSender::visit(const communication::RemoteConfigRetrievedAction& action)
{
    fundamentals::JsonMessageBuilder message;
    // The configuration goes in as an object literal, not as a string property, so the pages
    // receive a nested JSON value and need not parse a quoted text. A literal is only as valid as
    // its text, hence the pass through reserializedBackendJson() first: broken input would
    // otherwise spoil the whole message.
    message.makeCommand("RemoteConfigChanged")
        .addProperty("content",
                     std::make_shared<fundamentals::JsonMessageBuilder::JsonObjectLiteral>(
                         internals::reserializedBackendJson(action.configuration().text, "remote configuration")));
    m_messageSender.publishToJs(message.toString());
}

SelfUpdateMessageSender::SelfUpdateMessageSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

SelfUpdateMessageSender::~SelfUpdateMessageSender() = default;

void SelfUpdateMessageSender::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void SelfUpdateMessageSender::visit(const communication::SelfUpdateStateChangedAction& action)
{
    fundamentals::JsonMessageBuilder message;
    auto& fields = message.makeCommand("TolvanUpdateStateChange");
    fields.addStringProperty("state", fmt::format("{}", action.state()));
    // The version is optional: without one the property is left out altogether, not sent as null
    // or as an empty text, so a page has to test for its presence.
    if (const auto& version = action.version(); version.hasValue()) {
        fields.addStringProperty("version", version->str(true));
    }
    m_messageSender.publishToJs(message.toString());
}

void SelfUpdateMessageSender::visit(const communication::SelfUpdateNativeButtonClickedAction&)
{
    fundamentals::JsonMessageBuilder message;
    // The command name alone is the message; the click has no data to add.
    message.makeCommand("NativeUpdateButtonClicked");
    m_messageSender.publishToJs(message.toString());
}

}  // namespace tolvan::frontend_communication
