#pragma once

#include "error_handling/TracedError.h"
#include "frontend_communication/CommandHandler.h"

#include <Poco/SharedPtr.h>
#include <fmt/format.h>

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library::internals {

// Enters each command's operation of the handler under the command's filter, replacing what was
// entered there. An operation that throws is logged as an Error with the command's name, through
// the handler's failure lines (once a second for identical ones): a page's malformed message must
// not end the dispatch of the others.
template <typename Handler, std::size_t count>
void registerLoggingCommandCallbacks(
    frontend_communication::MessageFromBrowserCallbacks& callbacks, Handler& handler,
    const std::pair<const char*, void (Handler::*)(const Poco::SharedPtr<Poco::JSON::Object>&)> (&commands)[count])
{
    for (const auto& [name, operation] : commands) {
        callbacks[frontend_communication::BrowserMessageFilter::ForCommand(name)] =
            [&handler, command = std::string(name),
             operation = operation](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                try {
                    (handler.*operation)(arguments);
                } catch (const std::exception& error) {
                    handler.logCommandFailure(fmt::format("'{}' failed parsing, error: {}", command,
                                                          error_handling::shortErrorMessage(error)));
                }
            };
    }
}

}  // namespace tolvan::user_library::internals
