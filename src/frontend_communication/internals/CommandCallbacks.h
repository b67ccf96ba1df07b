#pragma once

#include "frontend_communication/CommandHandler.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include <initializer_list>
#include <utility>

namespace tolvan::frontend_communication::internals {

template <typename Handler>
using CommandOperation = void (Handler::*)(const Poco::SharedPtr<Poco::JSON::Object>&);

// Enters each command's operation of the handler under ForCommand(name), replacing what was
// entered there. What an operation throws is left to the dispatcher.
template <typename Handler>
void enterCommandCallbacks(MessageFromBrowserCallbacks& callbacks, Handler& handler,
                           std::initializer_list<std::pair<const char*, CommandOperation<Handler>>> commands)
{
    for (const auto& [name, operation] : commands) {
        callbacks[BrowserMessageFilter::ForCommand(name)] =
            [&handler, operation = operation](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                (handler.*operation)(arguments);
            };
    }
}

// The arguments object of a command that reads arguments; a command without one fails in the
// dispatcher, as a null object would.
inline const Poco::JSON::Object& requiredArguments(const Poco::SharedPtr<Poco::JSON::Object>& arguments)
{
    if (arguments.isNull()) {
        throw Poco::NullPointerException("The command has no \"Arguments\" object");
    }
    return *arguments;
}

}  // namespace tolvan::frontend_communication::internals
