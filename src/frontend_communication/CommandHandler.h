#pragma once

#include "frontend_communication/BrowserMessageFilter.h"

#include <Poco/SharedPtr.h>

#include <functional>
#include <map>

namespace Poco::JSON {
class Object;
}

namespace tolvan::frontend_communication {

class MessageSender;

// The callback of a page command: it receives the message's "Arguments" object, or null when the
// message has none or its value is no object.
using MessageFromBrowserCallback = std::function<void(Poco::SharedPtr<Poco::JSON::Object>)>;
// What one handler enters: one callback per filter; entering a filter again replaces its callback.
using MessageFromBrowserCallbacks = std::map<BrowserMessageFilter, MessageFromBrowserCallback>;

// The base of the page command handlers of one page: each enters its commands' callbacks and
// answers through the page's message sender, which outlives it.
class CommandHandler {
public:
    explicit CommandHandler(MessageSender& messageSender) : m_messageSender(messageSender) {}
    CommandHandler(const CommandHandler&) = delete;
    CommandHandler& operator=(const CommandHandler&) = delete;
    virtual ~CommandHandler() = default;

    virtual void registerMessageFromBrowserCallbacks(MessageFromBrowserCallbacks& callbacks) = 0;

protected:
    MessageSender& messageSender() { return m_messageSender; }

private:
    MessageSender& m_messageSender;
};

// A command handler that is a page's view of one concern (the settings page); it adds nothing.
class Gizmo : public CommandHandler {
public:
    using CommandHandler::CommandHandler;
};

}  // namespace tolvan::frontend_communication
