#include "app/BrowserStart.h"
#include "app/OneShotCommands.h"
#include "app/StartWatch.h"
#include "app/TolvanApp.h"
#include "authentication/RefreshToken.h"
#include "backend_apis/ClientConventions.h"
#include "client_application/ClientRestart.h"
#include "client_application/DataMigrationEntry.h"
#include "client_application/InstallationSource.h"
#include "client_application/MessageQueuesHolder.h"
#include "client_application/SingleInstance.h"
#include "client_base/ClientIdentity.h"
#include "client_base/QtApplicationWrapper.h"
#include "client_core/LegacyExtrasMigration.h"
#include "client_metrics/FirstRunMetrics.h"
#include "commandline/CmdlineOptions.h"
#include "commandline/SecretArguments.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "commandline_tolvan/CommandLineAnswers.h"
#include "commandline_tolvan/RefreshTokenSource.h"
#include "data_migration/ApplicationMigrationPlan.h"
#include "error_handling/TracedError.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/Join.h"
#include "fundamentals/Language.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProcessEnd.h"
#include "fundamentals/QtMetaTypes.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/StringAlgorithms.h"
#include "fundamentals/Version.h"
#include "http/PlatformSetup.h"
#include "http/SimpleHttpClientProcessor.h"
#include "localization/Translation.h"
#include "logging/ConsoleChannelStream.h"
#include "logging/LoggerConfig.h"
#include "logging_tolvan/TolvanLogger.h"
#include "operating_system/DialogDisplayer.h"
#include "operating_system/OpenFilesLimit.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/EnvironmentPreferences.h"
#include "preferences/Preferences.h"
#include "preferences/PreferencesInitializationFailed.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReport.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports_transport/ProblemReportPoster.h"
#include "process_launching/ProcessInformation.h"
#include "product_storage/TolvanDbInitialization.h"
#include "security/CryptoLibraryLifetime.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "service_message_interchange/ServiceProcessLauncher.h"
#include "update_management/UpdaterLaunch.h"
#include "json/Object.h"

#include <Poco/Exception.h>
#include <QCoreApplication>

#include <fmt/core.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using tolvan::service_library::Logger;
namespace commands = tolvan::commandline_tolvan::command_strings;

constexpr const char* clientLoggerName = "tolvan_client";
constexpr const char* clientLogFileName = "TolvanClient.log";

// For a log line: the value escaped.
std::string textOrNull(const tolvan::fundamentals::Optional<std::string>& value)
{
    return value ? tolvan::fundamentals::string_algorithms::escapeControlCharacters(*value) : std::string("<NULL>");
}

// Hands this process's arguments to the running instance and tells its answer.
int handArgumentsToRunningInstance(const tolvan::client_application::InstanceLock& lock)
{
    namespace instance = tolvan::client_application;
    // The log file keeps what follows; the standard error shows the answer alone.
    Logger::DropConsoleOutput();
    const auto arguments = tolvan::commandline::parseCommandLineArguments();
    const std::vector<std::string> shown(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    Logger::Info("Passing arguments ({}) to a running instance.", instance::maskedArgumentsText(shown));
    // A holder that names no private folder of this user for its socket is handed nothing.
    const std::string folder = lock.handOverFolderWithin(
        std::chrono::duration_cast<std::chrono::milliseconds>(instance::launchArgumentsRequestTimeout));
    const auto result =
        folder.empty()
            ? instance::HandOffResult{instance::HandOffResult::Outcome::Failed,
                                      "the running client names no private runtime folder of this user"}
            : instance::handArgumentsOver(
                  folder, arguments,
                  std::chrono::duration_cast<std::chrono::milliseconds>(instance::launchArgumentsRequestTimeout),
                  std::chrono::duration_cast<std::chrono::milliseconds>(instance::launchArgumentsDecisionWait));
    using Outcome = instance::HandOffResult::Outcome;
    // One line of what the running client decided; 0 only for a command it will carry out.
    const std::string pid = lock.holderProcessId() ? std::to_string(*lock.holderProcessId()) : std::string("unknown");
    if (result.taken()) {
        Logger::Info("The running instance accepted the arguments{}{}.", result.reason.empty() ? "" : ": ",
                     result.reason);
        if (result.reason.empty()) {
            fmt::print("The running client (pid {}) accepted the arguments.\n", pid);
        } else {
            // A joined command says so in its text.
            fmt::print("The running client (pid {}) accepted the command: {}\n", pid, result.reason);
        }
        return 0;
    }
    if (result.outcome == Outcome::Refused) {
        Logger::Warning("The running instance refused the arguments: {}", result.reason);
        fmt::print(stderr, "tolvan-client: the running client refused the command: {}\n", result.reason);
        return 1;
    }
    if (result.outcome == Outcome::Undecided) {
        Logger::Warning("The running instance has not decided the command: {}", result.reason);
        fmt::print(stderr, "tolvan-client: the running client took the command but has not decided it: {}\n",
                   result.reason);
        return 1;
    }
    if (result.outcome == Outcome::CommandFailed) {
        Logger::Warning("The running instance failed to carry out the command: {}", result.reason);
        fmt::print(stderr, "tolvan-client: the running client could not carry out the command: {}\n", result.reason);
        return 1;
    }
    Logger::Error("Failed to connect through socket with exception: {}.", result.reason);
    fmt::print(stderr, "tolvan-client: the arguments could not be handed to the running client: {}\n", result.reason);
    // Without a display (and with "silent") the displayer only logs the alert.
    tolvan::operating_system::DialogDisplayer::current().displayDialog(
        tolvan::operating_system::DialogSeverity::Error, "Fatal Error",
        fmt::format("Failed to connect through socket with exception: {}.", result.reason));
    return 1;
}

// The one line of a record a start made without a client (another program changed a game's
// files): what it recorded, or that it could not.
int toldOneShotRecord(int status, std::string_view what,
                      const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const std::string product = textOrNull(options.productId());
    if (status == 0) {
        fmt::print("No client is running: {} product {} is recorded; the next client start checks the game again.\n",
                   what, product);
    } else {
        fmt::print(stderr,
                   "tolvan-client: {} product {} could not be recorded (the game is not installed, the command lacks "
                   "what it needs, or the game's files do not name it); the log says why\n",
                   what, product);
    }
    return status;
}

int storeRefreshToken(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    // The token from the command line, or from the file (or standard input) it names.
    std::string token;
    if (const auto& file = options.refreshTokenFile()) {
        auto read = tolvan::commandline_tolvan::readRefreshTokenFrom(*file, STDIN_FILENO);
        if (!read.token) {
            Logger::Error("The refresh token was not read: {}", read.refusal);
            fmt::print(stderr, "tolvan-client: the refresh token was not read: {}; nothing is stored\n", read.refusal);
            return 1;
        }
        token = std::move(*read.token);
    } else {
        token = *options.refreshToken();
    }
    tolvan::authentication::QovRefreshToken store;
    const bool replaces = store.exists();
    if (!replaces) {
        Logger::Info("Setting Refresh Token");
    } else if (options.force()) {
        Logger::Info("Resetting Refresh Token");
    } else {
        Logger::Info("Ignoring Refresh Token");
        // Whoever gave the token learns that it was not taken, and how to make it so.
        std::fputs("tolvan-client: a refresh token is stored already and was kept; add --force to replace it\n",
                   stderr);
        return 1;
    }
    if (!store.store(token)) {
        Logger::Error("The refresh token could not be stored: {}", store.storeFailure());
        // The reason on the last line: the log may not be written either (a full disk).
        fmt::print(stderr, "tolvan-client: the refresh token could not be stored: {}\n",
                   store.storeFailure().empty() ? std::string("the log says why") : store.storeFailure());
        return 1;
    }
    std::fputs(replaces ? "The stored refresh token is replaced; the next client start signs in with it.\n"
                        : "The refresh token is stored; the next client start signs in with it.\n",
               stdout);
    return 0;
}

tolvan::fundamentals::Optional<std::string>
commandWithoutSignIn(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options);

int installGame(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const auto& password = options.branchPassword();
    Logger::Info(
        "command=installGame: installDir: [{}], language: [{}], gameName: [{}], productId: [{}], branch: [{}], "
        "branchPassword: [{}]",
        textOrNull(options.installDir()), textOrNull(options.language()), textOrNull(options.gameName()),
        textOrNull(options.productId()), textOrNull(options.branch()),
        password ? tolvan::commandline::maskedOptionValue(tolvan::commandline_tolvan::option_names::branchPassword,
                                                          *password)
                 : std::string("<NULL>"));
    // What the command line lacks or gets wrong was answered before the start (usageMistake). An
    // install stored now would wait for a sign-in nobody gave.
    if (const auto reason = commandWithoutSignIn(options)) {
        Logger::Info("The start ends: {}", *reason);
        fmt::print(stderr, "tolvan-client: {}\n", *reason);
        return 1;
    }
    return tolvan::client_application::runInstallGameCommand(
        *options.productId(), options.installDir(), options.language(), options.gameName(), options.branch(), password);
}

int installedDlc(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    // Exactly one, as usageMistake made sure before the start.
    return tolvan::client_application::runInstalledDlcCommand(*options.productId(), options.dlcIds()->front());
}

// Why a command for the user's games cannot run in this start: no client runs to take it, and
// nobody is signed in, so the interactive client this start would become could not sign in to
// carry it out. Empty when it can run (or is no such command).
tolvan::fundamentals::Optional<std::string>
commandWithoutSignIn(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const auto& command = options.command();
    if (!command) {
        return tolvan::fundamentals::nullOpt;
    }
    static constexpr std::string_view needsTheUser[] = {
        commands::installGame,        commands::runGame,    commands::launch,
        commands::installationScreen, commands::updateGame, commands::uninstallStart,
        commands::uninstallComplete,  commands::installed,  commands::requestLimitedInstallation};
    if (std::find(std::begin(needsTheUser), std::end(needsTheUser), *command) == std::end(needsTheUser) ||
        tolvan::authentication::QovRefreshToken().exists()) {
        return tolvan::fundamentals::nullOpt;
    }
    const auto& given = options.parsedOptions().at(std::string(tolvan::commandline_tolvan::option_names::command));
    return fmt::format("{} cannot run: no client is running and nobody is signed in; sign in first (tolvan-client "
                       "--refreshTokenFile=<file> with the token in a file only you can read, or start "
                       "tolvan-client and sign in on its login page)",
                       tolvan::fundamentals::string_algorithms::escapeControlCharacters(given));
}

// What a command for the user's games does in a start that found no client running, with someone
// signed in (the rows "no client" of the commands' table, docs/commands.md): a launch, a start, an
// installation screen or an update makes this start the client, which carries the command out
// once it has signed in, and says so in one line; a command only a running client carries out
// (an uninstall, a record of an install, a limited install) is refused, with exit status 1.
struct CommandWithoutClient {
    tolvan::fundamentals::Optional<std::string> refusal;
    tolvan::fundamentals::Optional<std::string> notice;
};

CommandWithoutClient commandWithoutClient(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const auto& command = options.command();
    if (!command) {
        return {};
    }
    const auto& given = options.parsedOptions().at(std::string(tolvan::commandline_tolvan::option_names::command));
    const std::string shown = tolvan::fundamentals::string_algorithms::escapeControlCharacters(given);
    const std::string game = options.gameName()
                                 ? tolvan::fundamentals::string_algorithms::escapeControlCharacters(*options.gameName())
                                 : "product " + tolvan::fundamentals::string_algorithms::escapeControlCharacters(
                                                    options.productId() ? *options.productId() : std::string("<none>"));
    static constexpr std::string_view onlyARunningClient[] = {commands::uninstallStart, commands::uninstallComplete,
                                                              commands::installed,
                                                              commands::requestLimitedInstallation};
    if (std::find(std::begin(onlyARunningClient), std::end(onlyARunningClient), *command) !=
        std::end(onlyARunningClient)) {
        return {fmt::format("{} needs a running client and none is running: start tolvan-client, then give the "
                            "command again",
                            shown),
                {}};
    }
    const auto noticeOf = [&game](std::string_view what) {
        return fmt::format("No client is running: this start becomes the client, which {} {} once it has signed in.",
                           what, game);
    };
    if (*command == commands::runGame) {
        return {{}, noticeOf("starts")};
    }
    if (*command == commands::launch) {
        return {{}, noticeOf("shows the view of")};
    }
    if (*command == commands::installationScreen) {
        return {{}, noticeOf("shows the installation screen of")};
    }
    if (*command == commands::updateGame) {
        return {{}, noticeOf("updates")};
    }
    return {};
}

// Hands over to the updater when the start-up check says so; true when the updater was started.
bool updaterStarted(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options)
{
    tolvan::http::loadSslCertificates(tolvan::backend_apis::certificatePath());
    tolvan::etags_caching::prepareETagsDbOrGoWithout("updater");
    tolvan::http::SimpleHttpClientProcessor processor(
        tolvan::backend_apis::qovUserAgent(), tolvan::fundamentals::PauseSignal::nonPauseable_, std::string("updater"));
    tolvan::service_message_interchange::ServiceProcessLauncher launcher;
    return tolvan::update_management::launchUpdaterIfPossible(options, processor.sender(), launcher, false, false);
}

// Everything of the start-up that the failure handling of `main` covers.
int runStartUp(tolvan::commandline_tolvan::CmdlineOptionsTolvan& options, tolvan::preferences::Preferences& preferences,
               tolvan::client_application::QtApplicationStart& qtStart)
{
    namespace instance = tolvan::client_application;
    // On a person's terminal the log file keeps the whole log and the terminal shows its Warnings and
    // Errors beside what the client prints of its own (its jobs' lines, how it ended); any other
    // standard error (a file, a pipe) gets the whole log as well.
    const auto console = ::isatty(STDERR_FILENO) == 1 ? tolvan::logging::ConsoleChannelStream::WarningsToStandardLog
                                                      : tolvan::logging::ConsoleChannelStream::StandardLog;
    tolvan::logging_tolvan::startTolvanLogger(
        clientLoggerName, clientLogFileName, tolvan::preferences::environment_preferences::loggerConfig(true, console));
    Logger::Info("Installation source: {}", preferences.installationSource().str());
    // A library the start had to set aside (damaged, or written by a newer version) is told on the
    // terminal by whichever command opened it; the client's window says it too once it is shown.
    tolvan::data::setTolvanDbRecreationNotifier(
        [](const tolvan::product_storage::tolvan_db::TolvanDbSetAside& setAside) {
            fmt::print(stderr, "tolvan-client: {}\n", tolvan::product_storage::tolvan_db::setAsideNotice(setAside));
            std::fflush(stderr);
        });
    if (const auto files = tolvan::operating_system::raiseOpenFilesLimit(); files.now != files.before) {
        Logger::Info("The limit of open files is raised from {} to {}.", files.before, files.now);
    } else if (files.now < files.hard) {
        Logger::Warning("The limit of open files stays {} (the system allows {}).", files.now, files.hard);
    }
    options = tolvan::commandline_tolvan::CmdlineOptionsTolvan(tolvan::commandline::parseCommandLineArguments());
    // An option that names nothing ended the start before it began (answerBeforeStart); what the
    // system adds to a start of its own is set aside.
    if (!options.systemArguments().empty()) {
        Logger::Info("The command line has arguments the system added, set aside: {}",
                     tolvan::fundamentals::string_algorithms::escapeControlCharacters(
                         tolvan::fundamentals::string_algorithms::join(options.systemArguments(), " ")));
    }
    if (!options.parseProblems().empty()) {
        Logger::Warning("The command line has arguments that are ignored: {}",
                        tolvan::fundamentals::string_algorithms::escapeControlCharacters(options.parseProblems()));
        std::fputs(tolvan::commandline_tolvan::ignoredArgumentsNotice(options).c_str(), stderr);
    }
    // There is no native dialog on this platform yet: the default displayer writes dialogs to the log,
    // with and without "silent".
    // The built-in service hosts, under the machine's own "endpoints" where it names any, for every
    // command of the start (a data migration, a one-shot record, the first run), not only for the
    // interactive client once it signs in.
    tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                           tolvan::preferences::EndpointOverrides::Enabled);

    instance::InstanceLock lock;
    if (options.firstRun()) {
        // The settings of a running client are not reset under it.
        if (!lock.tryAcquire()) {
            Logger::Error("Another instance of the client is running, so the first-run set-up does not reset the "
                          "settings.");
            return 1;
        }
        instance::setInstallationSource(preferences, options);
        preferences.setupDefaultValues(tolvan::process_launching::currentProcessDirectory());
        // Off the start's own path and bounded: an unreachable events service does not hold the
        // first start for its attempts.
        tolvan::client_metrics::sendFirstRunMetricsWithin(
            options.payload(), preferences.installationSource(),
            std::chrono::duration_cast<std::chrono::milliseconds>(tolvan::client_metrics::firstRunMetricsBound));
        std::fputs("The settings are set to their first-run defaults.\n", stdout);
        return 0;
    }

    // A repository update changes game files directly: it never runs beside another client.
    if (options.command() && *options.command() == commands::updateGameFromRepository) {
        return instance::runGameRepositoryUpdateCommand(options, lock);
    }
    if (instance::isOtherInstanceRunning(lock)) {
        if (!options.waitUntilOtherInstanceCloses()) {
            return handArgumentsToRunningInstance(lock);
        }
        instance::waitUntilOtherInstanceCloses(
            [&lock] { return instance::isOtherInstanceRunning(lock); }, tolvan::fundamentals::stdChronoClock,
            [](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); });
    }
    // From here on this process is the instance: later starts hand their arguments to it, and
    // the native application object takes them once it runs.
    instance::LaunchArgumentsRelay relay;
    instance::LaunchArgumentsServer server(
        lock.folder(), [&relay](const std::vector<std::string>& arguments) { return relay.deliver(arguments); });
    const bool serving = server.start();

    const auto& command = options.command();
    const auto commandIs = [&command](std::string_view value) { return command && *command == value; };
    if (commandIs(commands::shutdown)) {
        Logger::Info("Received command=shutdown, but no other process is running. Terminating.");
        return 0;
    }
    if (options.enablePreviewUpdates()) {
        Logger::Info("Enabling the preview channel for self-update.");
        preferences.setPublicBetasEnabled(true);
        std::fputs("The preview channel of the client's self-updates is on.\n", stdout);
        return 0;
    }
    if (commandIs(commands::patchedExternally)) {
        return toldOneShotRecord(instance::runGamePatchedExternallyCommand(options.productId()),
                                 "the change of the files of", options);
    }
    if (options.givesRefreshToken()) {
        return storeRefreshToken(options);
    }
    if (commandIs(commands::installGame)) {
        return installGame(options);
    }
    if (commandIs(commands::installedDlc)) {
        return toldOneShotRecord(installedDlc(options), "the DLC of", options);
    }
    if (options.verify()) {
        Logger::Info("Performed verification");
        fmt::print("Log file: {}/{}\n", ApplicationEnvironment::GetLogsPath(), clientLogFileName);
        return 0;
    }
    // Until the application takes over the watch: what the start waits for is said in the log.
    tolvan::client_application::StartWatch startWatch;
    startWatch.step("the client looks for a client update to install (its update's ETags cache is made, the "
                    "update is checked)");
    if (updaterStarted(options)) {
        Logger::Info("Terminating application due to updater start");
        return 0;
    }
    startWatch.step("the client checks its command line and the data of an earlier version");
    if (options.migrateDataFrom()) {
        // The client's plan: its pre-1.2 step also moves the old temporary files of extras downloads.
        if (!instance::migrateData(*options.migrateDataFrom(), &TolvanClient::makeClientMigrationPlan)) {
            fmt::print(stderr, "tolvan-client: the data of version {} could not be migrated; the log says why\n",
                       *options.migrateDataFrom());
            return 1;
        }
        fmt::print("The data of version {} are migrated.\n", *options.migrateDataFrom());
        return 0;
    }
    if (const auto reason = commandWithoutSignIn(options)) {
        // The terminal shows the line below once; the log keeps it too.
        Logger::Info("The start ends: {}", *reason);
        fmt::print(stderr, "tolvan-client: {}\n", *reason);
        return 1;
    }
    if (const auto withoutClient = commandWithoutClient(options); withoutClient.refusal) {
        Logger::Info("The start ends: {}", *withoutClient.refusal);
        fmt::print(stderr, "tolvan-client: {}\n", *withoutClient.refusal);
        return 1;
    } else if (withoutClient.notice) {
        Logger::Info("{}", *withoutClient.notice);
        fmt::print("{}\n", *withoutClient.notice);
        std::fflush(stdout);
    }
    // Only the interactive client changes the login item: as the first start's defaults say,
    // where no start of it has decided yet, or as the user set it since.
    startWatch.step("the client sets its login item");
    preferences.applyPendingLoginItemDefault(tolvan::process_launching::currentProcessDirectory());
    startWatch.end();
    std::string stopReason;
    {
        instance::TolvanApp application;
        application.attachLaunchArguments(relay, serving ? &server : nullptr);
        application.initializeApplication(std::move(qtStart.application), qtStart.browserHostFactory);
        stopReason = application.stopReason();
    }
    // The engine's browsers closed with the main view; the engine itself ends with the process.
    Logger::Info("Preparing for CefShutdown");
    Logger::Info("Executing CefShutdown");
    if (tolvan::fundamentals::theProcessEnds()) {
        tolvan::service_library::logStopEnds();
    }
    if (!stopReason.empty()) {
        // The last line of the client's output, where its jobs' lines are: why it stopped.
        fmt::print("Tolvan stops: {} (log: {}/{})\n", stopReason, ApplicationEnvironment::GetLogsPath(),
                   clientLogFileName);
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

// Called from the Qt application's destructor, on the main thread.
void abandonProblemReports()
{
    tolvan::problem_reports::ProblemReportSender::instance().abandonRequests();
}

// The Fatal line with the whole error (its trace too), and the last line of the output: why the
// start stopped, in the error's message alone.
void reportStartUpFailure(const std::string& logged, const std::string& shown)
{
    Logger::Fatal("Error in application start-up sequence. {}", logged);
    fmt::print("Tolvan stops: the start failed: {} (log: {}/{})\n",
               tolvan::fundamentals::string_algorithms::escapeControlCharacters(shown),
               ApplicationEnvironment::GetLogsPath(), clientLogFileName);
    std::fflush(stdout);
}

// The reports of a failed start, with the masked command line.
void sendStartUpFailureReports(const tolvan::commandline_tolvan::CmdlineOptionsTolvan& options,
                               const std::string& reason)
{
    tolvan::http::loadSslCertificates(tolvan::backend_apis::certificatePath());
    const std::string arguments = options.createArgumentsStringForProblemReporter();
    tolvan::problem_reporter::legacy::ProblemReporter::Instance().startUpFailed(arguments, reason);
    tolvan::problem_reports::ProblemReportSender::instance().send<tolvan::client_application::StartUpFailed>(reason,
                                                                                                             arguments);
}

}  // namespace

// Chromium deletes some of its objects through a base of another size, which the address checker
// of a sanitised build reports inside libQt6WebEngineCore: that one check is off for the client.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main()
{
    // First of all, before anything can use the library: its state outlives every thread.
    tolvan::security::keepCryptoLibraryUntilTheProcessEnds();
    // Before anything runs beside the main thread: no session bus is started for the client.
    tolvan::client_application::startWithoutSessionBusLaunch();
    // A request for the usage or the version and a command line that is not understood are
    // answered before anything is read or written.
    if (const auto answer = tolvan::commandline_tolvan::answerBeforeStart(
            tolvan::commandline::parseCommandLineArguments(),
            ApplicationEnvironment::GetLogsPath() + "/" + clientLogFileName,
            tolvan::client_base::tolvanVersion().str(true))) {
        std::fputs(answer->standardOutput.c_str(), stdout);
        std::fputs(answer->standardError.c_str(), stderr);
        return answer->exitStatus;
    }
    // This process ends with the stop of what it runs, the client or a one-shot command (a
    // sign-out starts a new one): what outlasts the stop's bound ends it at once instead of running
    // on what the stop destroys.
    tolvan::fundamentals::letTheStopEndTheProcess();
    // Qt ends the process with SIGABRT on a display it cannot open: the user is told first.
    const bool windows = tolvan::client_application::windowsRequested();
    if (const auto problem = tolvan::client_application::displayProblem(); windows && problem) {
        std::fputs(problem->c_str(), stderr);
        return tolvan::commandline_tolvan::exit_statuses::failure;
    }
    // With windows the engine's environment is set before the application object, which is then a
    // QApplication; without, a QCoreApplication.
    tolvan::client_application::QtApplicationStart qtStart = tolvan::client_application::startQtApplication(
        windows, tolvan::commandline_tolvan::CmdlineOptionsTolvan(tolvan::commandline::parseCommandLineArguments())
                     .cefLogging());

    auto& preferences = tolvan::preferences::Preferences::Instance();
    tolvan::fundamentals::Optional<std::string> preferencesError;
    try {
        // Without the startup directory: what this process is (a one-shot command, a second start,
        // the interactive client) is known only later, and only the interactive client switches the
        // login item on.
        preferences.initialize(tolvan::preferences::SkipUserSettings::No, tolvan::fundamentals::nullOpt);
    } catch (const tolvan::error_handling::TracedError& error) {
        preferencesError = tolvan::error_handling::shortErrorMessage(error);
    }
    tolvan::fundamentals::registerQtMetaTypes();
    tolvan::http::registerQtMetaTypes();
    tolvan::problem_reports::registerQtMetaTypes();
    // Every typed report carries the client environment recorded here, so nothing may raise one
    // before this step.
    tolvan::backend_apis::initialiseProblemReportSender(
        !preferences.problemReportsDisallowed(), tolvan::preferences::environment_preferences::currentUpdateChannel());
    // Posts the typed reports from the main thread's event loop.
    tolvan::problem_reports::ProblemReportSender::instance().setTransport(
        std::make_shared<tolvan::problem_reports_transport::ProblemReportPoster>(
            nullptr, [] { return tolvan::preferences::ConfigurationProvider::instance().problemReportsHost(true); }));
    // Reports still in flight when the process ends are abandoned, not awaited, from the Qt
    // application's destructor: their requests and Qt's network thread must end while it exists,
    // not be left to the destruction of the static objects at exit.
    qAddPostRoutine(abandonProblemReports);
    if (preferencesError) {
        tolvan::problem_reports::ProblemReportSender::instance()
            .send<tolvan::preferences::PreferencesInitializationFailed>(*preferencesError);
    }

    tolvan::commandline_tolvan::CmdlineOptionsTolvan options;
    const tolvan::client_application::MessageQueuesHolder messageQueues;

    try {
        return runStartUp(options, preferences, qtStart);
    } catch (const tolvan::error_handling::NonRecoverableErrorNotification& error) {
        const std::string message = tolvan::error_handling::shortErrorMessage(error);
        reportStartUpFailure(error.what(), message);
        const std::string title = tolvan::localization::translationFor(
            tolvan::localization::LocalizationItem::ErrorPopupTitle, preferences.language(),
            {"appName", std::string(tolvan::client_base::tolvanName())});
        tolvan::operating_system::DialogDisplayer::current().displayDialog(
            tolvan::operating_system::DialogSeverity::Error, title, message);
    } catch (const Poco::Exception& error) {
        reportStartUpFailure(error.displayText(), error.displayText());
        sendStartUpFailureReports(options, "Poco Error:" + error.message() + " (" + error.name() + ")");
    } catch (const std::exception& error) {
        reportStartUpFailure(error.what(), tolvan::error_handling::shortErrorMessage(error));
        sendStartUpFailureReports(options, error.what());
    } catch (...) {
        reportStartUpFailure("an unexpected error", "an unexpected error");
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().startUpFailed(
            options.createArgumentsStringForProblemReporter(), "Unexpected error in application.");
    }
    return 1;
}
