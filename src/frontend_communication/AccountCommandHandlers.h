#pragma once

#include "communication/ActionPublisher.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>

namespace Poco::JSON {
class Object;
}

// The main page's commands about the friends' activity, the account, chat, the friends' count and
// logging. Each handler reads the command's arguments and publishes one action; a missing
// "Arguments" object or a malformed required member is left to the dispatcher, which logs and
// reports it, unless said otherwise. Main thread only; no state of their own.
namespace tolvan::frontend_communication {

class ActivityMessageHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit ActivityMessageHandler(MessageSender& messageSender);
    ~ActivityMessageHandler() override;

    // "GetActivityFeed", "FriendsRecentPlaySessions", "RecentlyPlayedReleasesChanged".
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;

    void onGetActivityFeed(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onFriendsRecentPlaySessions(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // A list that is no array is an Error line only; an element that is no object, or lacks its
    // key or title, fails the whole command.
    void onRecentlyPlayedReleasesChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

class AuthenticationMessageHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit AuthenticationMessageHandler(MessageSender& messageSender);
    ~AuthenticationMessageHandler() override;

    // "LoginPopupClosed", "LoginSuccess", "LogoutUser".
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;

    void onLoginPopupClosed(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    // The authorization code (a number is taken as its text) is never logged.
    void onLoginSuccess(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onLogoutUser(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

class ChatMessageHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit ChatMessageHandler(MessageSender& messageSender);
    ~ChatMessageHandler() override;

    // "ExternalChatMessageRequest", "MessagesChanged".
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;

    // A malformed member is an Error line here, never the dispatcher's.
    void onExternalChatMessageRequest(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
    void onMessagesChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

class FriendsMessageHandler : public CommandHandler, public communication::ActionPublisher {
public:
    explicit FriendsMessageHandler(MessageSender& messageSender);
    ~FriendsMessageHandler() override;

    // "FriendsOnlineChanged".
    void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) override;

    void onFriendsOnlineChanged(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

// The body of the page command "Log": the page's "message" at its "logLevel" ("DEBUG", "INFO",
// "WARNING", "ERROR", "FATAL", exactly), prefixed "[JS]". Line breaks of the page's text are
// written escaped, so a page cannot forge lines of the log. A bad level or a missing member is an
// Error line; only missing arguments throw.
class LogCommandHandler {
public:
    static void handle(const Poco::SharedPtr<Poco::JSON::Object>& arguments);
};

}  // namespace tolvan::frontend_communication
