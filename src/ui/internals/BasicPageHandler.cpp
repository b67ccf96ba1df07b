/*
 * Connects commands sent by web pages to the client, and a few client actions back to the pages.
 * Each handler registers a callback per command name; a callback reads the JSON arguments and then
 * publishes an action, an event or a message for the main window, or writes to the log. In the
 * other direction, handleAction() dispatches an action to the matching visit(), which builds a
 * message and sends it to the page. Match invitations get the strictest checks, and their failures
 * are caught and logged within the handler.
 */
#include "ui/internals/BasicPageHandler.h"

#include "browser/WindowFocusStateChangedAction.h"
#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/AccountCommandHandlers.h"
#include "frontend_communication/CommandFailureLines.h"
#include "frontend_communication/MessageSender.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/JsonMessageBuilder.h"
#include "service_library/Logger.h"
#include "ui/MultiplayerSessionInfo.h"
#include "ui/UiActions.h"
#include "ui/internals/PageArguments.h"
#include "json/FieldHelpers.h"
#include "json/JsonError.h"

#include <fmt/format.h>

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

namespace tolvan::ui::internals {

using frontend_communication::BrowserMessageFilter;
using frontend_communication::MessageFromBrowserCallbacks;
using JsonObjectPtr = Poco::SharedPtr<Poco::JSON::Object>;
using service_library::Logger;

namespace {

// Counted in bytes, as std::string::size() does, so text with multi-byte characters reaches the
// limit with fewer characters.
constexpr std::size_t joinMatchConnectionStringLimit = 1024;

// Accepts only the digits 0 to 9, so signs, spaces and an empty text fail. Comparing with the
// characters directly keeps the test independent of the locale.
bool isDecimalText(const std::string& text, std::size_t maxDigits)
{
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The invitation comes from another user: the inviter's id must be a whole 64-bit number and the
// connection string one bounded line, as the game receives it as one argument.
std::uint64_t checkedInviteSenderId(const std::string& text)
{
    // digits10 is 19 for a 64-bit unsigned number, and the largest value, 18446744073709551615,
    // has 20 digits, hence the + 1. The digit test must come before std::stoull, which would also
    // accept leading spaces and a sign.
    if (!isDecimalText(text, std::numeric_limits<std::uint64_t>::digits10 + 1)) {
        throw json::JsonError("InviteSenderId '" + text + "' is not a decimal number");
    }
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, 10);
        if (used != text.size()) {
            throw json::JsonError("InviteSenderId '" + text + "' is not a decimal number");
        }
        return value;
    } catch (const std::out_of_range&) {
        // Length alone doesn't rule out overflow: 99999999999999999999 has 20 digits and passes
        // the first test, but std::stoull throws. The exception is turned into a JsonError, like
        // the other rejections.
        throw json::JsonError("InviteSenderId '" + text + "' is out of range");
    }
}

void checkConnectionString(const std::string& text)
{
    if (text.size() > joinMatchConnectionStringLimit) {
        throw json::JsonError("ConnectionString is longer than 1024 bytes");
    }
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61, count as less than
    // 0x20 and be rejected. Line breaks, tabs and the delete character are refused, while bytes
    // from 0x80 up pass.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        throw json::JsonError("ConnectionString holds a control character");
    }
}

}  // namespace

BasicPageHandler::BasicPageHandler(frontend_communication::MessageSender& messageSender) : CommandHandler(messageSender)
{
}

BasicPageHandler::~BasicPageHandler() = default;

// The callbacks capture this, so the handler must outlive any use of them.
void BasicPageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    callbacks[BrowserMessageFilter::ForCommand("TitleBarButtonClicked")] = [this](const JsonObjectPtr& arguments) {
        onTitleBarButtonClicked(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("LoadPageError")] = [this](const JsonObjectPtr& arguments) {
        onLoadPageError(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("ExitTolvanClient")] = [this](const JsonObjectPtr&) {
        onExitTolvanClient();
    };
    callbacks[BrowserMessageFilter::ForCommand("Log")] = [this](const JsonObjectPtr& arguments) { onLog(arguments); };
}

// Double dispatch: execute() calls visit() with the action's concrete type, which selects the
// overload. Handling another action here takes a further visit() override.
void BasicPageHandler::handleAction(const communication::Action& action)
{
    action.execute(*this);
}

void BasicPageHandler::visit(const DraggableRegionPressedAction& action)
{
    fundamentals::JsonMessageBuilder builder;
    builder.makeCommand("WindowHeaderPressed").addStringProperty("windowName", action.frameName());
    messageSender().publishToJs(builder.toString());
}

// The focus state is sent as the name of its enum value, so renaming a value changes what the page
// receives.
void BasicPageHandler::visit(const browser::WindowFocusStateChangedAction& action)
{
    fundamentals::JsonMessageBuilder builder;
    builder.makeCommand("WindowFocusStateChanged")
        .addStringProperty("windowName", action.windowName())
        .addStringProperty("focusState", fundamentals::enum_traits::EnumTraits<client_base::FocusState>::toValueName(
                                             action.focusState()));
    messageSender().publishToJs(builder.toString());
}

// The button and window names are passed on unchecked; whoever receives the action has to
// interpret them.
void BasicPageHandler::onTitleBarButtonClicked(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "TitleBarButtonClicked");
    publishAction(std::make_unique<WindowManipulationAction>(object.getValue<std::string>("ButtonId"),
                                                             object.getValue<std::string>("WindowName")));
}

void BasicPageHandler::onLoadPageError(const JsonObjectPtr& arguments)
{
    const std::string page = requiredPageArguments(arguments, "LoadPageError").getValue<std::string>("Page");
    Logger::Info("Loading web page error: {}", page);
    publishLoadPageError(page);
}

// Only publishes a request to shut down; the process is not ended here.
void BasicPageHandler::onExitTolvanClient()
{
    Logger::Info("Received ExitTolvanClient from frontend; terminating");
    publishAction(std::make_unique<communication::RequestClientShutdownAction>());
}

void BasicPageHandler::onLog(const JsonObjectPtr& arguments)
{
    frontend_communication::LogCommandHandler::handle(arguments);
}

GenericPageHandler::GenericPageHandler(frontend_communication::MessageSender& messageSender)
    : CommandHandler(messageSender)
{
}

GenericPageHandler::~GenericPageHandler() = default;

void GenericPageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    callbacks[BrowserMessageFilter::ForCommand("JoinMultiplayerMatch")] = [this](const JsonObjectPtr& arguments) {
        onJoinMultiplayerMatch(arguments);
    };
    callbacks[BrowserMessageFilter::ForCommand("ChatOpenRoom")] = [this](const JsonObjectPtr& arguments) {
        onChatOpenRoom(arguments);
    };
}

// The try block covers everything from reading the arguments to publishing, so a std::exception
// from any of these steps ends in one critical log entry.
void GenericPageHandler::onJoinMultiplayerMatch(const JsonObjectPtr& arguments)
{
    constexpr std::string_view context = "JoinMultiplayerMatch";
    try {
        const auto& object = requiredPageArguments(arguments, "JoinMultiplayerMatch");
        const auto productId = json::extractField<std::string, json::JsonError>(context, object, "ProductId");
        const auto clientId = json::extractField<std::string, json::JsonError>(context, object, "ClientId");
        const auto connection = json::extractField<std::string, json::JsonError>(context, object, "ConnectionString");
        const auto inviter = json::extractField<std::string, json::JsonError>(context, object, "InviteSenderId");
        // Must precede the construction of the ProductId below, so that only 1 to 20 decimal
        // digits get that far.
        if (!isDecimalText(productId, std::numeric_limits<std::uint64_t>::digits10 + 1)) {
            throw json::JsonError("ProductId '" + productId + "' is not a product id");
        }
        checkConnectionString(connection);
        // The inviter's id is checked while the struct is being filled; if that throws, nothing is
        // published.
        const MultiplayerSessionInfo info{fundamentals::ProductId(productId), clientId, connection,
                                          checkedInviteSenderId(inviter)};
        publishJoinMultiplayerMatchRequest(info);
    } catch (const std::exception& error) {
        logCommandFailure(
            fmt::format("Failed to parse JoinMultiplayerMatch command: {}", error_handling::shortErrorMessage(error)),
            frontend_communication::CommandFailureSeverity::Critical);
    }
}

// Unlike the invitation handler, this one catches nothing, so an exception from reading the
// arguments goes to the caller.
void GenericPageHandler::onChatOpenRoom(const JsonObjectPtr& arguments)
{
    const auto& object = requiredPageArguments(arguments, "ChatOpenRoom");
    std::ostringstream text;
    // The whole argument object is turned back into text and becomes the payload of a new command
    // of the same name, so its fields reach the main window without being read here.
    object.stringify(text);
    fundamentals::JsonMessageBuilder builder;
    builder.makeCommand("ChatOpenRoom", text.str());
    publishPassMessageToMainWindow(builder.toString());
}

}  // namespace tolvan::ui::internals
