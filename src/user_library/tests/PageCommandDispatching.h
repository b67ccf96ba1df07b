#pragma once

#include "communication/ClientMonitorRegistry.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "service_library/LogCapture.h"

#include <string>

namespace tolvan::user_library::testing_support {

// Hands the page command {"Command": command, "Arguments": arguments} to the dispatcher as the
// browser would, then delivers what its handler queued on the bus; true when a handler took it.
inline bool dispatchPageCommand(frontend_communication::MessageFromBrowserDispatcher& dispatcher,
                                const std::string& command, const std::string& arguments)
{
    const service_library::LogCapture capture(4);
    dispatcher.dispatch(R"({"Command":")" + command + R"(","Arguments":)" + arguments + "}");
    communication::ClientMonitorRegistry::Instance().serviceCalls();
    return !capture.contains("No handler for frontend command Command/" + command);
}

}  // namespace tolvan::user_library::testing_support
