#pragma once

#include "frontend_communication/CommandHandler.h"
#include "service_library/Logger.h"

#include <Poco/JSON/Object.h>

#include <string>

namespace tolvan::frontend_communication {

// Hands each page message {"Command": name, "Arguments": {...}} to the callback entered for it: one
// for the message's product first, else one for any product. Exceptions of a callback leave
// dispatch(). Main thread only.
class MessageFromBrowserDispatcher {
public:
    void registerHandler(CommandHandler& handler) { handler.registerMessageFromBrowserCallbacks(m_callbacks); }

    // False, with an Error line, when no callback takes the message.
    bool dispatch(const Poco::JSON::Object& message)
    {
        const std::string command = message.optValue<std::string>("Command", "");
        const std::string productId = message.optValue<std::string>("ProductId", "");
        auto found = m_callbacks.find(BrowserMessageFilter{command, productId});
        if (found == m_callbacks.end()) {
            found = m_callbacks.find(BrowserMessageFilter::ForCommand(command));
        }
        if (found == m_callbacks.end()) {
            service_library::Logger::Error("No handler for frontend command {}/{}", productId, command);
            return false;
        }
        Poco::JSON::Object::Ptr arguments = message.getObject("Arguments");
        if (arguments.isNull()) {
            arguments = new Poco::JSON::Object();
        }
        found->second(arguments);
        return true;
    }

private:
    MessageFromBrowserCallbacks m_callbacks;
};

}  // namespace tolvan::frontend_communication
