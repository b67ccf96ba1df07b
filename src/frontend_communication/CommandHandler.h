#pragma once

#include "frontend_communication/BrowserMessageFilter.h"

#include <Poco/SharedPtr.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

class CommandFailureLines;
class MessageSender;
enum class CommandFailureSeverity;

// The callback of a page command: it receives the message's "Arguments" object, or null when the
// message has none or its value is no object.
using MessageFromBrowserCallback = std::function<void(Poco::SharedPtr<Poco::JSON::Object>)>;
// What one handler enters: one callback per filter; entering a filter again replaces its callback.
using MessageFromBrowserCallbacks = std::map<BrowserMessageFilter, MessageFromBrowserCallback>;

// The base of the page command handlers of one page: each enters its commands' callbacks and
// answers through the page's message sender, which outlives it.
class CommandHandler {
public:
    explicit CommandHandler(MessageSender& messageSender);
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;
    virtual ~CommandHandler();

    virtual void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) = 0;

    // Writes the Error line of a command of the page that failed, where a handler logs the failure
    // itself: a page that sends the same bad command in a loop gets the line once a second with
    // the number of identical ones held back (CommandFailureLines). Main thread.
    void logCommandFailure(const std::string& line);
    void logCommandFailure(const std::string& line, CommandFailureSeverity severity);

protected:
    MessageSender& messageSender() { return m_messageSender; }

private:
    MessageSender& m_messageSender;
    std::unique_ptr<CommandFailureLines> m_failureLines;
};

// A command handler that is a page's view of one concern (the settings page); it adds nothing.
class Gizmo : public CommandHandler {
public:
    using CommandHandler::CommandHandler;
};

}  // namespace tolvan::frontend_communication
