#pragma once

#include "client_application/RestartContext.h"
#include "communication/ActionMonitor.h"
#include "problem_reports/InitializationFailedType.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvan::commandline_tolvan {
class CmdlineOptionsTolvan;
}
namespace tolvan::http {
class RequestSender;
}
namespace tolvan::process_launching {
class ProcessLauncher;
struct StartInfo;
}  // namespace tolvan::process_launching

namespace tolvan::client_application {

// Starts what follows this client after a sign-out (the client itself, waiting for this one to
// end) or for a pending self-update (the updater). It does not end the running client; a start
// that fails is logged and this client still ends.
void restartClient(RestartContext context, http::RequestSender& sender);
// The same with the launcher that starts the new process (the service launcher by default).
void restartClient(RestartContext context, http::RequestSender& sender, process_launching::ProcessLauncher& launcher);

// The command line of the client started after a sign-out, made from the current one: the two
// fixed options, and of a single-game client its single-game value (with "runGame" also the
// command, the game id and the game path).
commandline_tolvan::CmdlineOptionsTolvan restartOptions(const commandline_tolvan::CmdlineOptionsTolvan& current);

// The problem report of a start that failed: the error and the masked command line.
class StartUpFailed : public problem_reports::InitializationFailedType {
public:
    StartUpFailed(const std::string& errorMessage, const std::string& arguments);
};

// The problem report of a communication service that could not be reached again.
class ReconnectingToCommunicationServiceFailed : public problem_reports::InitializationFailedType {
public:
    explicit ReconnectingToCommunicationServiceFailed(const std::string& errorMessage);
};

// The taskbar button has nothing to show on this platform: every action is ignored.
class TaskbarButtonController : public communication::ActionMonitor {
public:
    void handleAction(const communication::Action& action) override;
};

}  // namespace tolvan::client_application
