/*
 * Translates navigation actions and frame-load events into JSON commands for a page. An action
 * enters through handleAction, which lets it call back the visit overload for its own type; that
 * overload builds one command and hands the finished text to the message sender. Commands without
 * arguments share sendCommand, and the two sign-in forms share formMessage. The message sender is
 * held by reference and is the only thing kept between calls.
 */
#include "frontend_communication/NavigationMessageSender.h"

#include "communication/Actions.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/JsonMessageBuilder.h"

namespace tolvan::frontend_communication {

namespace {

using fundamentals::JsonMessageBuilder;

// "ShowLoginForm" and "ShowRegisterForm": the game the form is for, only when there is one.
std::string formMessage(const std::string& name, const fundamentals::Optional<fundamentals::GameReleaseKey>& key)
{
    // The arguments object is reached through a reference obtained from the builder, so properties
    // are added while the builder lives and before toString() takes the text.
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand(name);
    // Without a key the property is left out altogether, not sent as null or as an empty string.
    if (key.hasValue()) {
        arguments.addStringProperty("gameReleaseKey", key->str());
    }
    return message.toString();
}

}  // namespace

// Only a reference is stored, so the message sender must outlive this object.
NavigationMessageSender::NavigationMessageSender(MessageSender& messageSender) : m_messageSender(messageSender) {}

NavigationMessageSender::~NavigationMessageSender() = default;

void NavigationMessageSender::handleAction(const communication::Action& action)
{
    // Double dispatch: the action knows its concrete type and picks the matching visit overload,
    // so no type test is needed here. A new navigation action needs its own overload in this class
    // to produce a message.
    action.execute(*this);
}

void NavigationMessageSender::sendCommand(const std::string& name)
{
    JsonMessageBuilder message;
    message.makeCommand(name);
    m_messageSender.publishToJs(message.toString());
}

void NavigationMessageSender::visit(const SendLoadEventAction& action)
{
    // The four properties below go out for every event. LoadEnd adds HttpStatusCode and
    // LoadRedirect adds RedirectUrl; any other event carries just the four.
    const FrameLoadEventData& data = action.frameLoadEventData();
    JsonMessageBuilder message;
    auto& arguments = message.makeCommand("FrameLoadEvent");
    arguments.addStringProperty("Event", toString(data.event));
    arguments.addNumericSignedProperty("FrameId", data.frameId);
    arguments.addStringProperty("FrameName", data.frameName);
    arguments.addStringProperty("Url", data.url);
    // The engine reports the status of main-frame loads only; a sub-frame's 0 goes out as given.
    if (data.event == FrameLoadEvent::LoadEnd) {
        arguments.addNumericSignedProperty("HttpStatusCode", data.httpStatusCode);
    } else if (data.event == FrameLoadEvent::LoadRedirect) {
        arguments.addStringProperty("RedirectUrl", data.redirectUrl);
    }
    m_messageSender.publishToJs(message.toString());
}

void NavigationMessageSender::visit(const communication::ShowDownloadsAction&)
{
    sendCommand("ShowDownloads");
}

void NavigationMessageSender::visit(const communication::ShowFriendsWindowAction&)
{
    sendCommand("ShowFriendsWindow");
}

void NavigationMessageSender::visit(const communication::SendCampaignPayloadUpdateAction& action)
{
    JsonMessageBuilder message;
    // The property is added unconditionally, with or without a payload, unlike the release key in
    // formMessage.
    message.makeCommand("CampaignParamsForLogin").addNullableStringProperty("campaignParamsForLogin", action.payload());
    m_messageSender.publishToJs(message.toString());
}

void NavigationMessageSender::visit(const communication::ShowLibraryAction&)
{
    sendCommand("ShowLibrary");
}

void NavigationMessageSender::visit(const communication::ShowLoginFormAction& action)
{
    m_messageSender.publishToJs(formMessage("ShowLoginForm", action.gameReleaseKey()));
}

void NavigationMessageSender::visit(const communication::ShowMessagesWindowAction&)
{
    sendCommand("ShowMessagesWindow");
}

void NavigationMessageSender::visit(const communication::ShowOfflinePageAction&)
{
    sendCommand("ShowOfflinePage");
}

void NavigationMessageSender::visit(const communication::ShowRedeemPageAction&)
{
    sendCommand("ShowRedeemPage");
}

void NavigationMessageSender::visit(const communication::ShowRegisterFormAction& action)
{
    m_messageSender.publishToJs(formMessage("ShowRegisterForm", action.gameReleaseKey()));
}

void NavigationMessageSender::visit(const communication::ShowSettingsWindowAction&)
{
    sendCommand("ShowSettingsWindow");
}

void NavigationMessageSender::visit(const communication::ShowStoreAction& action)
{
    // An empty address is still an address: the store page opens at it.
    if (!action.url().hasValue()) {
        // No address gives "ShowStore" with empty arguments, while an address of "" gives
        // "ShowStoreUrl" with an empty "Url". The return also guarantees that the dereference
        // below has a value.
        sendCommand("ShowStore");
        return;
    }
    JsonMessageBuilder message;
    message.makeCommand("ShowStoreUrl").addStringProperty("Url", *action.url());
    m_messageSender.publishToJs(message.toString());
}

void NavigationMessageSender::visit(const communication::ToggleSearchAction&)
{
    sendCommand("ToggleSearch");
}

}  // namespace tolvan::frontend_communication
