/*
 * Builds the JSON messages that tell a page to show a notification. Both kinds fill an arguments
 * object and pass it to one helper, which wraps it with the command name. An interactive
 * notification has to get its buttons before it is turned into JSON, since they go into the
 * message and also into its id.
 */
#include "ui/internals/UiNotifications.h"

#include "fundamentals/Utilities.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>
#include <utility>

namespace tolvan::ui::internals {

namespace {

// Poco's object sorts its keys by name unless told otherwise, so the text form starts with
// "Arguments" whatever the order of the calls here. The arguments are shared, not copied: a later
// change to them would show in the message.
Poco::SharedPtr<Poco::JSON::Object> uiNotificationCommand(const std::string& command,
                                                          const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    Poco::SharedPtr<Poco::JSON::Object> message = new Poco::JSON::Object;
    message->set("Command", command);
    message->set("Arguments", arguments);
    return message;
}

}  // namespace

SimpleUiNotification::SimpleUiNotification(UiNotificationTypes type, localization::LocalizedMessage message)
    : m_type(type), m_message(std::move(message))
{
}

Poco::SharedPtr<Poco::JSON::Object> SimpleUiNotification::toJson() const
{
    Poco::SharedPtr<Poco::JSON::Object> arguments = new Poco::JSON::Object;
    arguments->set("Message", m_message.toJson());
    return uiNotificationCommand("DisplaySimpleNotification", arguments);
}

InteractiveUiNotification::InteractiveUiNotification(UiNotificationTypes type, localization::LocalizedMessage message,
                                                     localization::LocalizedMessage title)
    : m_type(type), m_message(std::move(message)), m_title(std::move(title))
{
}

// Buttons keep the order in which they are added, both in the page's array and in the id.
void InteractiveUiNotification::addButton(const localization::LocalizedMessage& label, const std::string& callbackId,
                                          const fundamentals::Optional<std::string>& modifiers)
{
    m_buttons.push_back({label, callbackId, modifiers});
}

// Labels and modifiers take no part either. Buttons "yes" then "no" give the text "yesno"; added
// the other way round they give "noyes", a different text to hash.
std::string InteractiveUiNotification::getUniqueId() const
{
    std::string identity;
    for (const auto& button : m_buttons) {
        identity += button.callbackId;
    }
    for (const auto& [name, value] : m_additionalParams) {
        identity += name;
        identity += value;
    }
    return std::to_string(fundamentals::utilities::Hash64bit(identity.c_str()));
}

Poco::SharedPtr<Poco::JSON::Object> InteractiveUiNotification::toJson() const
{
    Poco::SharedPtr<Poco::JSON::Object> arguments = new Poco::JSON::Object;
    arguments->set("Message", m_message.toJson());
    arguments->set("Title", m_title.toJson());
    // Sent as text, because JavaScript numbers are exact only up to 2^53 and a 64-bit hash can
    // exceed that.
    arguments->set("NotificationId", getUniqueId());
    Poco::JSON::Array::Ptr buttons = new Poco::JSON::Array;
    for (const auto& button : m_buttons) {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set("Label", button.label.toJson());
        entry->set("CallbackId", button.callbackId);
        // Without modifiers the key is left out, so the page finds no entry rather than a null.
        if (button.modifiers) {
            entry->set("Modifiers", *button.modifiers);
        }
        buttons->add(entry);
    }
    // Set even when no button was added; the page then gets an empty array.
    arguments->set("Buttons", buttons);
    Poco::JSON::Array::Ptr additional = new Poco::JSON::Array;
    for (const auto& [name, value] : m_additionalParams) {
        Poco::JSON::Object::Ptr entry = new Poco::JSON::Object;
        entry->set(name, value);
        additional->add(entry);
    }
    arguments->set("AdditionalParams", additional);
    return uiNotificationCommand("DisplayInteractiveNotification", arguments);
}

}  // namespace tolvan::ui::internals
