/*
 * Starts the successor of the running client: the updater when an update is pending, otherwise the
 * same executable with options derived from the current command line. The overload without a
 * launcher supplies a service-based one and forwards to the main function. The start-up failure
 * types at the end just fill in their base class with a fixed code and the message.
 */
#include "client_application/ClientRestart.h"

#include "backend_apis/ClientConventions.h"
#include "commandline/CmdlineOptions.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "http/PlatformSetup.h"
#include "process_launching/ProcessArgument.h"
#include "process_launching/ProcessInformation.h"
#include "process_launching/ProcessLauncher.h"
#include "process_launching/StartInfo.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ServiceProcessLauncher.h"
#include "update_management/UpdaterLaunch.h"

#include <filesystem>

namespace tolvan::client_application {

using service_library::Logger;
namespace commands = commandline_tolvan::command_strings;

// Builds on fresh options, so whatever is not copied here is dropped. Outside single-game mode the
// result holds just the two flags set first.
commandline_tolvan::CmdlineOptionsTolvan restartOptions(const commandline_tolvan::CmdlineOptionsTolvan& current)
{
    commandline_tolvan::CmdlineOptionsTolvan next;
    next.setRunWithoutUpdating();
    // The old client is still running when the new one starts, so the new one has to wait for it
    // to close.
    next.setWaitUntilOtherInstanceCloses();
    if (!current.singleGameModeArguments()) {
        return next;
    }
    // Takes the option's original text instead of rebuilding it from the parsed table, so it is
    // passed on unchanged.
    const auto& parsed = current.parsedOptions();
    const auto value = parsed.find(std::string(commandline_tolvan::option_names::singleGameMode));
    next.setSingleGameModeArguments(value != parsed.end() ? value->second : std::string());
    if (!current.command() || *current.command() != commands::runGame) {
        return next;
    }
    // The single game cannot be run again without its id: the new client starts in single-game
    // mode and lets the user choose, rather than being started with a half command.
    if (!current.productId()) {
        Logger::Warning("The client was started to run a single game without a game id, so it restarts in "
                        "single-game mode without the command.");
        return next;
    }
    // Command and id are set together; the game path is optional and copied if present.
    next.setCommand(std::string(commands::runGame));
    next.setProductId(*current.productId());
    if (current.gamePath()) {
        next.setGamePath(*current.gamePath());
    }
    return next;
}

void restartClient(RestartContext context, http::RequestSender& sender, process_launching::ProcessLauncher& launcher)
{
    if (context == RestartContext::PendingUpdate) {
        Logger::Info("Launching Updater during Client restart.");
        // Done before the updater launch, which is handed the request sender. This branch then
        // returns, so the client is not started as well.
        http::loadSslCertificates(backend_apis::certificatePath());
        update_management::launchUpdaterIfPossible(commandline_tolvan::CmdlineOptionsTolvan(), sender, launcher, true,
                                                   true);
        return;
    }
    Logger::Info("Launching Client during Client restart.");
    try {
        const commandline_tolvan::CmdlineOptionsTolvan current(commandline::parseCommandLineArguments());
        const commandline_tolvan::CmdlineOptionsTolvan next = restartOptions(current);
        process_launching::StartInfo info;
        info.command = process_launching::currentProcessPath();
        info.initialDirectory = std::filesystem::path(info.command).parent_path().string();
        info.arguments = process_launching::toProcessArguments(next);
        // There is no elevation to leave on this platform: a plain start as the user.
        info.elevationMode = process_launching::ElevationMode::Deelevate;
        // Waiting would block both sides: the new client waits for this one to close, while this
        // one would wait for the new one to end.
        info.waitForTermination = false;
        launcher.launchProcess(info);
    } catch (const std::exception& error) {
        // A failure to parse the arguments or to launch ends here as a log entry, so the caller
        // gets no exception and no result to check.
        Logger::Error("Could not run the Client: {}", error.what());
    }
}

void restartClient(RestartContext context, http::RequestSender& sender)
{
    service_message_interchange::ServiceProcessLauncher launcher;
    restartClient(context, sender, launcher);
}

StartUpFailed::StartUpFailed(const std::string& errorMessage, const std::string& arguments)
    : InitializationFailedType("start_up_failed", fundamentals::nullOpt, errorMessage, arguments)
{
}

ReconnectingToCommunicationServiceFailed::ReconnectingToCommunicationServiceFailed(const std::string& errorMessage)
    : InitializationFailedType("reconnecting_to_communication_service_failed", fundamentals::nullOpt, errorMessage,
                               fundamentals::nullOpt)
{
}

void TaskbarButtonController::handleAction(const communication::Action&) {}

}  // namespace tolvan::client_application
