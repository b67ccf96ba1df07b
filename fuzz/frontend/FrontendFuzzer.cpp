// The readers of the pages' messages: the dispatcher of a window with the main page's command
// handlers and the settings page registered, the backend texts the page senders pass on as JSON
// values, the in-game overlays' requests to the client, and the address a trusted login window
// reports as its error redirect.

#include "support/FuzzEnvironment.h"
#include "support/FuzzInput.h"

#include "communication/ClientMonitorRegistry.h"
#include "external_platforms/internals/TrustedLogin.h"
#include "frontend_communication/AccountCommandHandlers.h"
#include "frontend_communication/GameMessageHandler.h"
#include "frontend_communication/MessageFromBrowserDispatcher.h"
#include "frontend_communication/MessageSender.h"
#include "frontend_communication/MetricsCommandHandler.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "frontend_communication/PluginPlatformMessageHandler.h"
#include "frontend_communication/PresenceAndUpdateBridge.h"
#include "frontend_communication/SettingsView.h"
#include "frontend_communication/StatisticsBridge.h"
#include "frontend_communication/internals/BackendJsonText.h"
#include "http/ServiceEndpoint.h"
#include "preferences/Preferences.h"
#include "service_message_interchange/CommServiceInterface.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <tolvan_overlay_for_client.pb.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace tolvan::fuzzing {
namespace {

class FuzzPage : public frontend_communication::MessageSender {
public:
    void publishToJs(const std::string&) override {}
};

class LogFuzzHandler : public frontend_communication::CommandHandler {
public:
    using CommandHandler::CommandHandler;
    void registerMessageFromBrowserCallbacks(frontend_communication::MessageFromBrowserCallbacks& callbacks) override
    {
        callbacks[frontend_communication::BrowserMessageFilter::ForCommand("Log")] =
            &frontend_communication::LogCommandHandler::handle;
    }
};

// One window's page as the client's main page: every handler registered once, for the whole run.
struct FuzzWindow {
    FuzzWindow()
    {
        for (frontend_communication::CommandHandler* handler :
             std::initializer_list<frontend_communication::CommandHandler*>{&activity, &authentication, &chat, &friends,
                                                                            &log, &metrics, &presence, &selfUpdate,
                                                                            &settings, &games, &statistics, &plugins}) {
            dispatcher.registerPageHandler(*handler);
        }
    }

    FuzzPage page;
    frontend_communication::MessageFromBrowserDispatcher dispatcher;
    frontend_communication::ActivityMessageHandler activity{page};
    frontend_communication::AuthenticationMessageHandler authentication{page};
    frontend_communication::ChatMessageHandler chat{page};
    frontend_communication::FriendsMessageHandler friends{page};
    LogFuzzHandler log{page};
    frontend_communication::MetricsCommandHandler metrics{page};
    frontend_communication::PresenceMessageHandler presence{page};
    frontend_communication::SelfUpdateCommandHandler selfUpdate{page};
    // The settings page stores into the isolated process's own settings files.
    std::unique_ptr<preferences::Preferences> preferences = preferences::Preferences::createForTesting();
    frontend_communication::SettingsView settings{page, *preferences, [] { return std::uint64_t{7}; }};
    frontend_communication::GameMessageHandler games{page, [] { return std::uint64_t{7}; }};
    frontend_communication::StatisticsCommandHandler statistics{page};
    frontend_communication::PluginPlatformMessageHandler plugins{page};
};

// Whatever a page sends, dispatch returns: every failure is logged and reported inside it.
void readPageMessage(std::string_view payload)
{
    static FuzzWindow window;
    try {
        window.dispatcher.dispatch(std::string(payload));
        communication::ClientMonitorRegistry::Instance().serviceCalls();
    } catch (const std::exception& error) {
        failProperty("page-message: dispatch returns", exceptionTypeName(error) + ": " + error.what());
    }
}

// The text a page receives in place of the backend's is always valid JSON.
void readBackendJson(std::string_view payload)
{
    const std::string written =
        frontend_communication::internals::reserializedBackendJson(std::string(payload), "fuzzed text");
    try {
        Poco::JSON::Parser parser;
        (void)parser.parse(written);
    } catch (const Poco::Exception& error) {
        failProperty("backend-json: the page's text parses", written + " (" + error.displayText() + ")");
    }
}

// Whatever an overlay sends, the messenger returns: malformed requests are logged, never thrown.
void readOverlayRequest(std::string_view payload)
{
    static service_message_interchange::CommServiceInterface commService;
    static frontend_communication::OverlaysMessenger messenger(commService);
    protocols::overlay_for_client::OverlayToClientRequest request;
    request.set_pid(4242);
    request.set_data(std::string(payload));
    try {
        messenger.handleOverlayToClientRequest(1, request);
    } catch (const std::exception& error) {
        failProperty("overlay-request: handling returns", exceptionTypeName(error) + ": " + error.what());
    }
}

// Any address splits or is refused with the splitter's error; a split one is always classified.
void readLoginErrorRedirect(std::string_view payload)
{
    try {
        (void)external_platforms::internals::toLoginErrorRedirectType(http::explodeUrl(std::string(payload)));
    } catch (const http::UriError&) {
        // Not a URL: the controller's guard logs it.
    }
}

const std::vector<FuzzReader>& frontendReaders()
{
    static const std::vector<FuzzReader> readers = {
        {"page-message", readPageMessage},
        {"backend-json", readBackendJson},
        {"overlay-request", readOverlayRequest},
        {"login-error-redirect", readLoginErrorRedirect},
    };
    return readers;
}

}  // namespace
}  // namespace tolvan::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char*** argv)
{
    tolvan::fuzzing::enterIsolatedEnvironment(*argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tolvan::fuzzing::runNamedReader(tolvan::fuzzing::frontendReaders(), data, size);
    return 0;
}
