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

// The callbacks of page commands by the messages they take; each receives the message's
// "Arguments" object.
using MessageFromBrowserCallback = std::function<void(Poco::SharedPtr<Poco::JSON::Object>)>;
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

}  // namespace tolvan::frontend_communication
