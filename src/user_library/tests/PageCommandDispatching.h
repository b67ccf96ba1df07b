#pragma once

#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <string>

namespace tolvan::user_library::testing_support {

// Hands the page command {"Command": command, "Arguments": arguments} to the dispatcher as the
// browser would, then delivers what its handler queued on the bus; true when a handler took it.
inline bool dispatchPageCommand(frontend_communication::MessageFromBrowserDispatcher& dispatcher,
                                const std::string& command, const std::string& arguments)
{
    const auto message = Poco::JSON::Parser()
                             .parse(R"({"Command":")" + command + R"(","Arguments":)" + arguments + "}")
                             .extract<Poco::JSON::Object::Ptr>();
    const bool taken = dispatcher.dispatch(*message);
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    return taken;
}

}  // namespace tolvan::user_library::testing_support
