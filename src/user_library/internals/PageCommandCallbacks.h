#pragma once

#include "error_handling/TracedError.h"
#include "frontend_communication/CommandHandler.h"
#include "frontend_communication/RepeatedLineLimiter.h"

#include <Poco/SharedPtr.h>
#include <fmt/format.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace Poco::JSON {
class Object;
}

namespace tolvan::user_library::internals {

// The Error lines of one handler's failed commands: a page that sends the same bad command in a
// loop gets its line once a second, and the number of the identical ones held back, instead of a
// line each time. The counts still held are written when it goes. Main thread (the dispatcher's).
class CommandFailureLines {
public:
    CommandFailureLines();
    ~CommandFailureLines();
    CommandFailureLines(const CommandFailureLines&) = delete;
    CommandFailureLines& operator=(const CommandFailureLines&) = delete;

    void write(const std::string& line);

private:
    frontend_communication::RepeatedLineLimiter m_repeats;
};

// Enters each command's operation of the handler under the command's filter, replacing what was
// entered there. An operation that throws is logged as an Error with the command's name, through
// one CommandFailureLines for the handler's commands: a page's malformed message must not end the
// dispatch of the others.
template <typename Handler, std::size_t count>
void registerLoggingCommandCallbacks(
    frontend_communication::MessageFromBrowserCallbacks& callbacks, Handler& handler,
    const std::pair<const char*, void (Handler::*)(const Poco::SharedPtr<Poco::JSON::Object>&)> (&commands)[count])
{
    const auto lines = std::make_shared<CommandFailureLines>();
    for (const auto& [name, operation] : commands) {
        callbacks[frontend_communication::BrowserMessageFilter::ForCommand(name)] =
            [&handler, lines, command = std::string(name),
             operation = operation](Poco::SharedPtr<Poco::JSON::Object> arguments) {
                try {
                    (handler.*operation)(arguments);
                } catch (const std::exception& error) {
                    lines->write(fmt::format("'{}' failed parsing, error: {}", command,
                                             error_handling::shortErrorMessage(error)));
                }
            };
    }
}

}  // namespace tolvan::user_library::internals
