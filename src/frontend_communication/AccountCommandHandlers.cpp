/*
 * Turns JSON commands from the frontend page into actions for the rest of the program. Handlers
 * register their command names with member callbacks; a callback takes its arguments through
 * requiredArguments, extracts typed fields and passes them on with publishAction. Bad input is
 * treated in two ways: some missing fields are logged and the command is dropped, while others
 * raise a TracedError that leaves the callback, except in the chat message request, which catches
 * it. LogCommandHandler publishes nothing and writes the page's text to the log instead.
 */
#include "frontend_communication/AccountCommandHandlers.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/ChatAndAccountActions.h"
#include "external_platforms_fundamentals/RoomId.h"
#include "frontend_communication/internals/CommandCallbacks.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "service_library/Logger.h"
#include "ui/UiActions.h"
#include "user_library/ActivityFeedActions.h"
#include "json/FieldHelpers.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::frontend_communication {

namespace {

using error_handling::TracedError;
using internals::requiredArguments;

// Fixes the error type to TracedError, which the catch in onExternalChatMessageRequest depends on.
// Callers name only the field's type T.
template <typename T>
T accountField(std::string_view context, const Poco::JSON::Object& object, const std::string& field)
{
    return json::extractField<T, TracedError>(context, object, field);
}

// The page's text with its line breaks (and the escape character itself) written as escapes.
std::string pageLogText(const std::string& text)
{
    std::string escaped;
    // Room for the unescaped length; each escape adds one character, so the string may still grow.
    escaped.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        // The backslash is doubled to keep the result unambiguous: a real line break becomes \n,
        // while a backslash followed by the letter n becomes \\n. Going byte by byte does not harm
        // UTF-8, whose multi-byte sequences contain none of these three characters.
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

}  // namespace

ActivityMessageHandler::ActivityMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

ActivityMessageHandler::~ActivityMessageHandler() = default;

void ActivityMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    // The strings are the command names the page sends, so changing one here cuts that command off
    // unless the page changes with it.
    internals::enterCommandCallbacks<ActivityMessageHandler>(
        callbacks, *this,
        {{"GetActivityFeed", &ActivityMessageHandler::onGetActivityFeed},
         {"FriendsRecentPlaySessions", &ActivityMessageHandler::onFriendsRecentPlaySessions},
         {"RecentlyPlayedReleasesChanged", &ActivityMessageHandler::onRecentlyPlayedReleasesChanged}});
}

void ActivityMessageHandler::onGetActivityFeed(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // Only an absent key is logged and dropped here. A key that is present but cannot be extracted
    // raises a TracedError below.
    if (!object.has("gameReleaseKey")) {
        service_library::Logger::Error("Message 'GetActivityFeed' does not contain 'gameReleaseKey' argument!");
        return;
    }
    fundamentals::GameReleaseKey key(accountField<std::string>("extracting GRK", object, "gameReleaseKey"));
    // Optional: without it the action is still published.
    auto lastPostId =
        json::extractOptionalField<std::string, TracedError>("extracting last post ID", object, "lastPostId");
    publishAction<user_library::RetrieveActivityFeedAction>(std::move(key), std::move(lastPostId));
}

// The arguments are ignored, so this command works with whatever payload comes along, even none.
void ActivityMessageHandler::onFriendsRecentPlaySessions(const Poco::SharedPtr<Poco::JSON::Object>&)
{
    publishAction<communication::RetrieveFriendsRecentPlaySessionsAction>();
}

void ActivityMessageHandler::onRecentlyPlayedReleasesChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    const Poco::JSON::Array::Ptr releases = object.getArray("releases");
    // Poco returns a null pointer both for a missing field and for one that is not an array, so
    // one message covers the two. An empty array passes and publishes an empty list.
    if (releases.isNull()) {
        service_library::Logger::Error(
            "Message 'RecentlyPlayedReleasesChanged' has no '{}' field or it's not an array.", "releases");
        return;
    }
    constexpr std::string_view context = "Recently played release";
    std::vector<communication::RecentlyPlayedRelease> list;
    list.reserve(releases->size());
    for (std::size_t index = 0; index < releases->size(); ++index) {
        const Poco::JSON::Object::Ptr release = releases->getObject(static_cast<unsigned int>(index));
        // One bad entry rejects the whole list, because publishing waits until the loop is done.
        // The index counts from zero: with a string as the second of three entries the text reads
        // "Recently played release 1 is not a JSON object."
        if (release.isNull()) {
            throw TracedError(fmt::format("{} {} is not a JSON object.", context, index));
        }
        fundamentals::GameReleaseKey key(accountField<std::string>(context, *release, "key"));
        std::string title = accountField<std::string>(context, *release, "title");
        // The icon may be absent, unlike the key and the title, whose absence ends the command
        // with an error.
        auto icon = json::extractOptionalField<std::string, TracedError>(context, *release, "iconFileUrl");
        list.push_back({std::move(key), std::move(title), std::move(icon)});
    }
    publishAction<communication::RecentlyPlayedReleasesChangedAction>(std::move(list));
}

AuthenticationMessageHandler::AuthenticationMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender)
{
}

AuthenticationMessageHandler::~AuthenticationMessageHandler() = default;

void AuthenticationMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<AuthenticationMessageHandler>(
        callbacks, *this,
        {{"LoginPopupClosed", &AuthenticationMessageHandler::onLoginPopupClosed},
         {"LoginSuccess", &AuthenticationMessageHandler::onLoginSuccess},
         {"LogoutUser", &AuthenticationMessageHandler::onLogoutUser}});
}

void AuthenticationMessageHandler::onLoginPopupClosed(const Poco::SharedPtr<Poco::JSON::Object>&)
{
    service_library::Logger::Debug("'LoginPopupClosed' command handling.");
    publishAction<communication::QovLoginPopupClosedAction>();
}

void AuthenticationMessageHandler::onLoginSuccess(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // Tests only that the field exists. A JSON null counts as present, and the conversion below
    // then throws a Poco exception.
    if (!object.has("AuthorizationCode")) {
        service_library::Logger::Error("Message 'LoginSuccess' does not contain 'AuthorizationCode' object.");
        return;
    }
    // convert is lenient about the type: a number such as 42 arrives as the text "42".
    std::string code = object.get("AuthorizationCode").convert<std::string>();
    // Names the command only, which keeps the authorization code out of the log.
    service_library::Logger::Debug("'LoginSuccess' command handling.");
    publishAction<communication::QovLoginSuccessAction>(std::move(code));
}

void AuthenticationMessageHandler::onLogoutUser(const Poco::SharedPtr<Poco::JSON::Object>&)
{
    service_library::Logger::Debug("'LogoutUser' command handling.");
    publishAction<communication::QovLogoutUserAction>();
}

ChatMessageHandler::ChatMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

ChatMessageHandler::~ChatMessageHandler() = default;

void ChatMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<ChatMessageHandler>(
        callbacks, *this,
        {{"ExternalChatMessageRequest", &ChatMessageHandler::onExternalChatMessageRequest},
         {"MessagesChanged", &ChatMessageHandler::onMessagesChanged}});
}

void ChatMessageHandler::onExternalChatMessageRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    constexpr std::string_view context = "Pusher chat message data";
    // Turns a missing or mistyped field into a log line, so a malformed chat request ends here.
    // Only TracedError is caught, and requiredArguments is called outside the block, so its errors
    // still reach the caller.
    try {
        const auto platform = accountField<std::string>(context, object, "platform");
        auto recipient = accountField<std::string>(context, object, "recipient_user_id");
        auto content = accountField<std::string>(context, object, "content");
        // The platform and the recipient together identify the room, so the action needs no
        // separate recipient.
        const external_platforms_fundamentals::RoomId room(fundamentals::SupportedPlatform(platform),
                                                           std::move(recipient));
        publishAction<external_platforms_fundamentals::ExternalChatMessageRequestAction>(room, std::move(content));
    } catch (const TracedError& error) {
        service_library::Logger::Error("Failed extracting 'ExternalChatMessageRequest' message with error '{}'.",
                                       error_handling::shortErrorMessage(error));
    }
}

void ChatMessageHandler::onMessagesChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    // Both fields are required and nothing is caught here: if either fails, the TracedError goes
    // to the caller and no action is published.
    const bool isVisible = accountField<bool>("MessagesChanged", object, "isVisible");
    const auto count = accountField<std::uint32_t>("MessagesChanged", object, "messagesCount");
    publishAction<communication::MessagesChangedAction>(isVisible, count);
}

FriendsMessageHandler::FriendsMessageHandler(MessageSender& messageSender) : CommandHandler(messageSender) {}

FriendsMessageHandler::~FriendsMessageHandler() = default;

void FriendsMessageHandler::registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks)
{
    internals::enterCommandCallbacks<FriendsMessageHandler>(
        callbacks, *this, {{"FriendsOnlineChanged", &FriendsMessageHandler::onFriendsOnlineChanged}});
}

void FriendsMessageHandler::onFriendsOnlineChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    // A missing count raises an error and is not taken as zero, so the last published number is
    // not overwritten by accident.
    const auto count = accountField<std::uint32_t>("FriendsOnlineChanged", requiredArguments(arguments), "count");
    publishAction<ui::FriendsOnlineCountChangedAction>(count);
}

// Handles one command directly and registers no callbacks. The message is checked before the
// level, so a request lacking both reports only the missing message.
void LogCommandHandler::handle(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    const Poco::JSON::Object& object = requiredArguments(arguments);
    if (!object.has("message")) {
        service_library::Logger::Error("Could not complete frontend log request: JSON did not contain property: "
                                       "'message'");
        return;
    }
    // Escaped before logging so that one page message stays on one log line and cannot pass for
    // several records.
    const std::string message = pageLogText(object.get("message").convert<std::string>());
    if (!object.has("logLevel")) {
        service_library::Logger::Error("Could not complete frontend log request: JSON did not contain property: "
                                       "'logLevel'");
        return;
    }
    const auto level = object.get("logLevel").convert<std::string>();
    // The comparison is exact and case-sensitive: "debug" or "WARN" ends in the last branch.
    if (level == "DEBUG") {
        // The page's text is passed as an argument and not as the format string, so braces in it
        // are printed as they are.
        service_library::Logger::Debug("{} {}", "[JS]", message);
    } else if (level == "INFO") {
        service_library::Logger::Info("{} {}", "[JS]", message);
    } else if (level == "WARNING") {
        service_library::Logger::Warning("{} {}", "[JS]", message);
    } else if (level == "ERROR") {
        service_library::Logger::Error("{} {}", "[JS]", message);
    } else if (level == "FATAL") {
        service_library::Logger::Fatal("{} {}", "[JS]", message);
    } else {
        // The message itself is not logged in this case, only the level that was not recognized.
        // The level is page text as well, so it gets the same escaping.
        service_library::Logger::Error("Could not complete frontend log request: unrecognized log level: '{}'",
                                       pageLogText(level));
    }
}

}  // namespace tolvan::frontend_communication
