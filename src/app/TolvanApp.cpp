#include "app/TolvanApp.h"

#include "app/BrowserStart.h"
#include "app/ClientCoreProxyConnection.h"
#include "app/StartWatch.h"
#include "app/SystemTray.h"
#include "backend_apis/ClientConventions.h"
#include "client_application/ClientLaunchType.h"
#include "client_application/ClientRestart.h"
#include "client_application/SingleInstance.h"
#include "client_core/ClientCoreProxy.h"
#include "commandline/CmdlineOptions.h"
#include "commandline_tolvan/CmdlineOptionsTolvan.h"
#include "commandline_tolvan/CommandLineAnswers.h"
#include "crashpad/TolvanErrorHandler.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/EscapedText.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProcessEnd.h"
#include "fundamentals/TerminationRequest.h"
#include "http/SimpleHttpClientProcessor.h"
#include "localization/LocalizationItem.h"
#include "localization/Translation.h"
#include "preferences/Preferences.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "process_launching/ProcessInformation.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "service_library/StopSteps.h"
#include "sql_fundamentals/DatabaseWaits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvan::client_application {

using service_library::Logger;
namespace commands = commandline_tolvan::command_strings;

namespace {

constexpr std::chrono::milliseconds startUpPumpingStep{1000};

// The write end of the termination self-pipe: the signal handler may only write to it.
volatile sig_atomic_t tolvanAppSignalWriteEnd = -1;

// Set while the interactive client runs. A library may end the process then with exit(): Qt does
// when the connection to its display breaks (the X server or compositor ended). The static objects
// would then be destroyed under the client's running threads, which crash on them. Qt says why
// just before it exits, and the message handler ends the process there, before exit() is called;
// any other exit() meets the exit handler, which ends the process at once too.
std::atomic<bool> tolvanAppRunning{false};
// Set by the first thread that ends the process at once; any other that comes to an end then
// waits for it, so no exit() runs destructors beside it.
std::atomic<bool> tolvanAppEnding{false};

[[noreturn]] void tolvanAppEndAtOnce(const std::string& reason)
{
    // Everything the client stores is written in transactions or files replaced whole: what was
    // written stays, what was under way is taken up by the next start. The log file is written
    // without buffering: the line is in it before the process ends.
    Logger::Error("The client stops at once: {}.", fundamentals::string_algorithms::escapeControlCharacters(reason));
    fundamentals::endTheProcessAtOnce(
        fmt::format("Tolvan stops: {} (log: {}/TolvanClient.log)", reason, ApplicationEnvironment::GetLogsPath())
            .c_str());
}

// Whether this thread is the one to end the process; any other waits until it has.
bool tolvanAppTakesTheEnd()
{
    if (tolvanAppEnding.exchange(true)) {
        for (;;) {
            ::pause();
        }
    }
    return tolvanAppRunning.exchange(false);
}

void tolvanAppOnExitWhileRunning()
{
    if (tolvanAppEnding.load() || tolvanAppRunning.load()) {
        if (!tolvanAppTakesTheEnd()) {
            return;
        }
        const auto lost = lostDisplay();
        const std::string failed = crashpad::fatalErrorReason();
        tolvanAppEndAtOnce(lost              ? *lost
                           : !failed.empty() ? failed
                                             : std::string("a library ended the process under it"));
    }
}

std::atomic<QtMessageHandler> tolvanAppEarlierMessageHandler{nullptr};

void tolvanAppOnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (tolvanAppRunning.load() || tolvanAppEnding.load()) {
        const QByteArray text = message.toUtf8();
        if (const auto lost = lostDisplayInQtMessage(std::string_view(text.constData(), text.size()))) {
            if (tolvanAppTakesTheEnd()) {
                tolvanAppEndAtOnce(*lost);
            }
        }
    }
    if (const QtMessageHandler earlier = tolvanAppEarlierMessageHandler.load(); earlier != nullptr) {
        earlier(type, context, message);
        return;
    }
    // Qt's own output, as its default handler writes it.
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

// What the termination pipe carries of each request to stop: the signal and the process that sent
// it (0 for a second start's shutdown, taken over the hand-over), so that the log says who stopped
// the client. Written whole: it is far below the size a pipe writes at once.
struct TolvanAppTermination {
    int signal = 0;
    pid_t sender = 0;
};

// Async-signal-safe: called from the signal handler too.
void tolvanAppNoteTermination(int signal, pid_t sender)
{
    const int savedErrno = errno;
    fundamentals::noteTerminationRequested();
    fundamentals::noteTheStopBegins();
    // At once, not when the main thread reads the pipe: the main thread may be the one waiting.
    sql_fundamentals::boundDatabaseWaitsForTheStop(sql_fundamentals::stopDatabaseWaitBound);
    const TolvanAppTermination termination{signal, sender};
    if (tolvanAppSignalWriteEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(tolvanAppSignalWriteEnd, &termination, sizeof(termination));
    }
    errno = savedErrno;
}

void tolvanAppOnTerminationSignal(int signal, siginfo_t* info, void*)
{
    tolvanAppNoteTermination(signal, info != nullptr ? info->si_pid : 0);
}

std::string tolvanAppSignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

// Whether a second start's arguments are a shutdown the running client takes: one the parser reads
// and the command line's rules do not refuse.
bool tolvanAppAsksForShutdown(const std::vector<std::string>& arguments)
{
    try {
        const commandline_tolvan::CmdlineOptionsTolvan options(arguments);
        return options.command() && *options.command() == commands::shutdown &&
               !commandline_tolvan::usageMistake(options);
    } catch (const std::exception&) {
        return false;
    }
}

// What a start that hands its arguments over while the client stops is answered: a shutdown joins
// the stop under way (the client ends as asked); anything else is refused.
LaunchArgumentsReply tolvanAppStoppingReply(bool asksForShutdown)
{
    if (asksForShutdown) {
        return LaunchArgumentsReply{CommandDecision::joined("the running client is shutting down already")};
    }
    return LaunchArgumentsReply::refused("the running client is shutting down");
}

fundamentals::Optional<ui::LauncherModeProduct>
tolvanAppLauncherModeProduct(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const auto& command = options.command();
    if (!command ||
        (*command != commands::launch && *command != commands::runGame && *command != commands::installationScreen)) {
        return fundamentals::nullOpt;
    }
    ui::LauncherModeProduct product;
    // Without a game id the start ends here: the value is required.
    product.releaseKey = fundamentals::toGameReleaseKey(options.productId().value());
    product.gamePath = options.gamePath() ? *options.gamePath() : std::string();
    // Without a name the client speaks of the game by the library's.
    product.gameName = options.gameName() ? *options.gameName() : std::string();
    product.showInstallationScreen = *command == commands::installationScreen;
    product.runGame = *command == commands::runGame;
    if (product.showInstallationScreen) {
        product.loginType = frontend_communication::toLoginTypes(
            options.authMethod() ? *options.authMethod() : std::string(commandline_tolvan::auth_methods::login));
        product.showLoginPopup = true;
    } else {
        product.loginType = frontend_communication::LoginTypes::Login;
        product.showLoginPopup = options.showLoginPopup();
    }
    product.gameParameters = options.gameParameters();
    return product;
}

fundamentals::Optional<ui::UpdateModeProduct>
tolvanAppUpdateModeProduct(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    if (!options.command() || *options.command() != commands::updateGame) {
        return fundamentals::nullOpt;
    }
    ui::UpdateModeProduct product;
    product.productId = fundamentals::ProductId(options.productId().value());
    product.gameName = options.gameName();
    product.buildId = options.buildId();
    product.branch = options.branch();
    product.branchPassword = options.branchPassword();
    return product;
}

fundamentals::Optional<fundamentals::StreamingPlatform>
tolvanAppStreamingPlatform(const commandline_tolvan::CmdlineOptionsTolvan& options)
{
    const auto& pieces = options.singleGameModeArguments();
    if (!pieces) {
        return fundamentals::nullOpt;
    }
    const auto platform = pieces->find("--platform");
    if (platform == pieces->end()) {
        return fundamentals::nullOpt;
    }
    return fundamentals::enum_traits::EnumTraits<fundamentals::StreamingPlatform>::tryFromValueName(platform->second);
}

// What the terminal is told of an error that stops the client: the lost communication service in
// plain words (its dialog text speaks to a window), else the error's own message.
std::string terminalStopReason(const error_handling::NonRecoverableErrorNotification& notification)
{
    const std::string message = error_handling::shortErrorMessage(notification);
    const std::string commServiceLost = localization::translationFor(
        localization::LocalizationItem::CommServiceLostError, preferences::Preferences::Instance().language(),
        std::pair<std::string, std::string>("appName", "Tolvan"));
    if (message == commServiceLost) {
        // Why the last attempt to connect again failed, in the words of its error (no network at
        // all, no service listening): the cause stays unsaid in the dialog's text.
        const std::string cause = error_handling::withoutTraces(notification.rootText());
        const auto last = cause.find("the last attempt: ");
        return last == std::string::npos
                   ? std::string("the connection to the communication service was lost")
                   : "the connection to the communication service was lost (" +
                         fundamentals::string_algorithms::escapeControlCharacters(cause.substr(last)) + ")";
    }
    std::string reason =
        fundamentals::string_algorithms::escapeControlCharacters(message.empty() ? std::string("an error") : message);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

// A bound or a span in seconds for a line: "90", "0.25".
std::string tolvanAppSeconds(std::chrono::steady_clock::duration span)
{
    return fmt::format("{:g}", std::chrono::duration<double>(span).count());
}

}  // namespace

bool LaunchArgumentsRelay::PendingReply::take()
{
    const std::lock_guard guard(m_mutex);
    if (m_state != State::Waiting) {
        return false;
    }
    m_state = State::Taken;
    return true;
}

void LaunchArgumentsRelay::PendingReply::answer(LaunchArgumentsReply reply)
{
    {
        const std::lock_guard guard(m_mutex);
        if (m_state == State::Answered) {
            return;
        }
        if (m_clientStops && reply.decision.willBeDone()) {
            // Decided while the client stops: what it stored is resumed by its next start.
            reply.decision.text += "; the running client stops now, and its next start goes on with it";
        }
        m_state = State::Answered;
        m_reply = std::move(reply);
    }
    m_changed.notify_all();
}

void LaunchArgumentsRelay::PendingReply::clientStops()
{
    {
        const std::lock_guard guard(m_mutex);
        m_clientStops = true;
        if (m_state != State::Waiting) {
            return;
        }
        m_state = State::Answered;
        m_reply = tolvanAppStoppingReply(m_asksForShutdown);
    }
    m_changed.notify_all();
}

LaunchArgumentsRelay::LaunchArgumentsRelay(std::chrono::milliseconds turnInterval)
    : m_turnShare(2 * turnInterval), m_lastTurn(std::chrono::steady_clock::now())
{
}

void LaunchArgumentsRelay::noteLoopTurn()
{
    const auto now = std::chrono::steady_clock::now();
    m_loopTurn.store(now.time_since_epoch().count());
    const std::lock_guard guard(m_ownTimeMutex);
    m_ownTimeAtLastTurn += std::min<std::chrono::steady_clock::duration>(now - m_lastTurn, m_turnShare);
    m_lastTurn = now;
}

std::chrono::steady_clock::duration LaunchArgumentsRelay::ownTime()
{
    const std::lock_guard guard(m_ownTimeMutex);
    // Read under the lock: a turn noted meanwhile cannot count its wait twice.
    const auto sinceTheTurn = std::chrono::steady_clock::now() - m_lastTurn;
    return m_ownTimeAtLastTurn + std::min<std::chrono::steady_clock::duration>(sinceTheTurn, m_turnShare);
}

LaunchArgumentsReply LaunchArgumentsRelay::deliver(const std::vector<std::string>& arguments,
                                                   std::chrono::milliseconds timeout,
                                                   std::chrono::milliseconds decisionTimeout,
                                                   std::chrono::milliseconds takeBound,
                                                   std::chrono::milliseconds outerBound)
{
    const auto begun = std::chrono::steady_clock::now();
    auto pending = std::make_shared<PendingReply>();
    {
        const std::lock_guard guard(m_mutex);
        if (m_closed) {
            return tolvanAppStoppingReply(tolvanAppAsksForShutdown(arguments));
        }
        if (!m_target) {
            Logger::Warning("Arguments handed over by another start arrived while the client cannot take them; they "
                            "are dropped.");
            return LaunchArgumentsReply::refused("the running client cannot take commands yet; try again once it "
                                                 "has started");
        }
        std::erase_if(m_pending, [](const std::weak_ptr<PendingReply>& entry) { return entry.expired(); });
        pending->m_asksForShutdown = tolvanAppAsksForShutdown(arguments);
        m_pending.push_back(pending);
        m_target(arguments, pending);
    }
    std::unique_lock lock(pending->m_mutex);
    const auto waitingEnded = [&pending] { return pending->m_state != PendingReply::State::Waiting; };
    // Looked at again every tenth of a second: the loop's turns move the end of the wait.
    constexpr std::chrono::milliseconds look{100};
    const auto giveUp = begun + takeBound;
    // The end of the wait: `timeout` after the loop's last turn (or the hand-off), within the bound.
    const auto endOfTheWait = [this, begun, timeout, giveUp] {
        const std::chrono::steady_clock::time_point turned{std::chrono::steady_clock::duration(m_loopTurn.load())};
        return std::min(std::max(turned, begun) + timeout, giveUp);
    };
    while (!pending->m_changed.wait_until(lock, std::min(endOfTheWait(), std::chrono::steady_clock::now() + look),
                                          waitingEnded)) {
        if (std::chrono::steady_clock::now() >= endOfTheWait()) {
            // The main thread did not come to it: it drops the arguments when it does.
            pending->m_state = PendingReply::State::Answered;
            pending->m_reply =
                LaunchArgumentsReply::refused("the running client was too busy to take the command in time; try again");
            Logger::Warning("Arguments handed over by another start were not taken in time; they are dropped.");
            return pending->m_reply;
        }
    }
    // Taken: the main thread answers as soon as the command is decided, which for an install means
    // once the store has named the product and its job is stored. The patience counts the client's
    // own time (a busy machine that holds its loop back is no fault of the command), the outer bound
    // the clock, within the sender's own bound: a command still undecided then is no promise either
    // way, and the sender is told so, and which bound it was.
    const auto takenAt = std::chrono::steady_clock::now();
    const auto ownTimeAtTheTake = ownTime();
    const auto outerEnd = begun + outerBound;
    const auto answered = [&pending] { return pending->m_state == PendingReply::State::Answered; };
    bool outerBoundReached = false;
    for (;;) {
        if (pending->m_changed.wait_until(lock, std::min(outerEnd, std::chrono::steady_clock::now() + look),
                                          answered)) {
            return pending->m_reply;
        }
        if (std::chrono::steady_clock::now() >= outerEnd) {
            outerBoundReached = true;
            break;
        }
        if (ownTime() - ownTimeAtTheTake >= decisionTimeout) {
            break;
        }
    }
    const std::string ownSpan = tolvanAppSeconds(ownTime() - ownTimeAtTheTake);
    const std::string clockSpan = tolvanAppSeconds(std::chrono::steady_clock::now() - takenAt);
    pending->m_state = PendingReply::State::Answered;
    if (outerBoundReached) {
        pending->m_reply = LaunchArgumentsReply{CommandDecision::undecided(fmt::format(
            "the running client has not decided the command within its outer bound of {} s (it was held, or "
            "starved of the processor); it may still carry it out, and its output tells what becomes of it",
            tolvanAppSeconds(outerBound)))};
        Logger::Warning("A command handed over by another start was not decided within the outer bound of {} s on "
                        "the clock ({} s since the take, {} s of them the client's own time: its main loop was held "
                        "or starved); the start is told that it is undecided.",
                        tolvanAppSeconds(outerBound), clockSpan, ownSpan);
    } else {
        pending->m_reply = LaunchArgumentsReply{CommandDecision::undecided(
            fmt::format("the running client has not decided the command within {} s of its own time; it may still "
                        "carry it out, and its output tells what becomes of it",
                        tolvanAppSeconds(decisionTimeout)))};
        Logger::Warning("A command handed over by another start was not decided within {} s of the client's own "
                        "time ({} s on the clock since the take); the start is told that it is undecided.",
                        tolvanAppSeconds(decisionTimeout), clockSpan);
    }
    return pending->m_reply;
}

void LaunchArgumentsRelay::setTarget(Target target)
{
    const std::lock_guard guard(m_mutex);
    m_target = std::move(target);
}

std::vector<std::shared_ptr<LaunchArgumentsRelay::PendingReply>> LaunchArgumentsRelay::closeAndListWaiting(bool forget)
{
    std::vector<std::shared_ptr<PendingReply>> waiting;
    const std::lock_guard guard(m_mutex);
    m_closed = true;
    for (const auto& entry : m_pending) {
        if (auto pending = entry.lock()) {
            waiting.push_back(std::move(pending));
        }
    }
    if (forget) {
        m_pending.clear();
    }
    return waiting;
}

void LaunchArgumentsRelay::stopTaking()
{
    for (const auto& pending : closeAndListWaiting(false)) {
        pending->clientStops();
    }
}

void LaunchArgumentsRelay::close()
{
    for (const auto& pending : closeAndListWaiting(true)) {
        // The core is gone: a command still undecided now (an install whose job was not stored)
        // is not done, neither by this client nor by the next start.
        const bool taken = [&pending] {
            const std::lock_guard guard(pending->m_mutex);
            return pending->m_state == PendingReply::State::Taken;
        }();
        pending->answer(taken ? LaunchArgumentsReply{CommandDecision::failed(
                                    "the running client stopped before the command was carried out")}
                              : tolvanAppStoppingReply(pending->m_asksForShutdown));
    }
}

TolvanApp::TolvanApp()
    : m_nativeHandlers(m_panels,
                       {[this]() -> CoreProxyHandle* {
                            return m_application != nullptr && m_application->hasClientCoreProxy()
                                       ? &m_application->clientCoreProxy()
                                       : nullptr;
                        },
                        [this](std::unique_ptr<ExternalEvent> event) { handleExternalEvent(std::move(event)); }}),
      m_desktopIntegration(std::make_unique<client::app::DesktopIntegration>(
          client::app::DesktopIntegration::Handlers{[this] { handleSleep(); }, [this] { handleWakeUp(); }}))
{
}

TolvanApp::~TolvanApp()
{
    if (m_relay != nullptr) {
        m_relay->setTarget({});
        m_relay->close();
    }
    if (m_signalNotifier != nullptr) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        if (!m_hangUpsIgnored) {
            ::signal(SIGHUP, SIG_DFL);
        }
        const int writeEnd = tolvanAppSignalWriteEnd;
        tolvanAppSignalWriteEnd = -1;
        ::close(writeEnd);
        const int readEnd = static_cast<int>(m_signalNotifier->socket());
        delete m_signalNotifier;
        ::close(readEnd);
    }
    // The core's events are connected to the connector: the application object, which owns the
    // core's proxy, goes first.
    m_nativeHandlers.destroyNotifier();
    m_application.reset();
    m_eventConnector.reset();
}

void TolvanApp::attachLaunchArguments(LaunchArgumentsRelay& relay, LaunchArgumentsServer* server)
{
    m_relay = &relay;
    m_server = server;
}

void TolvanApp::installTerminationSignals()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        Logger::Error("No pipe for the termination signals: SIGTERM, SIGINT and SIGHUP keep their default effect.");
        return;
    }
    tolvanAppSignalWriteEnd = ends[1];
    // The handler bounds the database waits: the registry it uses exists before any signal.
    sql_fundamentals::liftDatabaseWaitBound();
    m_signalNotifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &TolvanApp::onTerminationSignal);
    struct sigaction action {};
    action.sa_sigaction = tolvanAppOnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The terminal that started the client was closed. A start told to ignore hang-ups (nohup, a
    // service manager, a test run in the background) keeps ignoring them, as its starter asked: a
    // SIGHUP then comes from no terminal of its own (the kernel sends one to every process of a
    // group it finds orphaned while one of them is stopped), and a client that took it would end
    // by itself, with status 0, under a program that went on.
    //   SIGHUP ignored at the start  -> stays ignored (said in the log)
    //   anything else                -> a stop, as SIGTERM
    struct sigaction inherited {};
    m_hangUpsIgnored = ::sigaction(SIGHUP, nullptr, &inherited) == 0 && (inherited.sa_flags & SA_SIGINFO) == 0 &&
                       inherited.sa_handler == SIG_IGN;
    if (m_hangUpsIgnored) {
        Logger::Info("The client was started with hang-ups ignored: SIGHUP does not stop it.");
    } else {
        ::sigaction(SIGHUP, &action, nullptr);
    }
}

void TolvanApp::onTerminationSignal()
{
    TolvanAppTermination terminations[16];
    for (;;) {
        const auto read = ::read(static_cast<int>(m_signalNotifier->socket()), terminations, sizeof(terminations));
        if (read <= 0) {
            break;
        }
        for (std::size_t index = 0; index < static_cast<std::size_t>(read) / sizeof(TolvanAppTermination); ++index) {
            const TolvanAppTermination& termination = terminations[index];
            if (termination.sender == 0) {
                Logger::Info("A termination request ({}, a second start's shutdown) was received.",
                             tolvanAppSignalName(termination.signal));
            } else {
                Logger::Info("A termination signal ({} from process {}) was received.",
                             tolvanAppSignalName(termination.signal), termination.sender);
            }
        }
    }
    Logger::Info("A termination signal was received: the client shuts down.");
    terminate();
}

void TolvanApp::initializeApplication(std::unique_ptr<client_base::QtApplicationWrapper> qtApplication,
                                      const ui::MainView::BrowserHostFactory& browserHostFactory)
{
    // Registered after the logger and the application's statics: the handler runs before they go.
    static const bool exitHandled = std::atexit(tolvanAppOnExitWhileRunning) == 0;
    static const QtMessageHandler earlier = qInstallMessageHandler(tolvanAppOnQtMessage);
    tolvanAppEarlierMessageHandler = earlier;
    tolvanAppRunning = exitHandled;
    installTerminationSignals();
    // The thread of the start is the one that may wait: the watch says for what, until the main loop.
    StartWatch startWatch;
    startWatch.step("the application reads its command line and settings");
    auto& preferences = preferences::Preferences::Instance();
    const auto processArguments = commandline::parseCommandLineArguments();
    m_desktopIntegration->applicationDidFinishLaunching(processArguments);
    commandline_tolvan::CmdlineOptionsTolvan options(processArguments);
    // Stored launch parameters (left by the self-update) win over the command line, once.
    if (const auto stored = preferences.launchParams(); !stored.empty()) {
        std::vector<std::string> arguments{process_launching::currentProcessPath()};
        arguments.insert(arguments.end(), stored.begin(), stored.end());
        options = commandline_tolvan::CmdlineOptionsTolvan(arguments);
        Logger::Info("Reading Launch params: {}", options.createArgumentsStringForLogging());
        preferences.setLaunchParams({});
    }
    // The effective command line, read again whenever the content page loads.
    m_arguments = {process_launching::currentProcessPath()};
    for (const auto& argument : options.createArgumentsList(false)) {
        m_arguments.push_back(argument);
    }

    if (m_relay != nullptr && m_server != nullptr) {
        m_relay->setTarget([this](const std::vector<std::string>& arguments,
                                  const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
            // A shutdown is taken here, whatever the main thread is busy with (a write waiting for
            // another program's lock among them): it is answered, then asked for as a termination
            // signal asks, which also cuts the main thread's database waits. Without the signals'
            // pipe it goes to the main thread as any command.
            if (tolvanAppSignalWriteEnd >= 0 && tolvanAppAsksForShutdown(arguments)) {
                if (reply->take()) {
                    Logger::Info("Received command=shutdown from another start: the client shuts down.");
                    reply->answer(LaunchArgumentsReply{CommandDecision::taken("the running client shuts down")});
                }
                tolvanAppNoteTermination(SIGTERM, 0);
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this, arguments, reply] {
                    if (reply->take()) {
                        answerArguments(arguments, reply);
                    }
                },
                Qt::QueuedConnection);
        });
        Logger::Info("Inter-process connection open");
    }

    auto launcherModeProduct = tolvanAppLauncherModeProduct(options);
    auto updateModeProduct = tolvanAppUpdateModeProduct(options);
    const auto streamingPlatform = tolvanAppStreamingPlatform(options);
    const fundamentals::SingleGameMode singleGameMode{options.singleGameModeArguments().hasValue()};
    const auto launchType = metrics::toClientLaunchType(options);

    startWatch.step("the application is made: it opens its databases (the ETags cache among them), settings and "
                    "services");
    m_application = std::make_unique<Application>(
        std::move(qtApplication), std::move(launcherModeProduct), std::move(updateModeProduct), options.payload(),
        options.cefLogging(), m_resourceProvider, m_windowListener, options.urlProtocol(), launchType,
        options.showView(), options.showWindow(), singleGameMode, streamingPlatform, browserHostFactory);
    if (m_applicationCreated) {
        m_applicationCreated(*m_application);
    }
    if (m_application->mainView().hasWindows()) {
        Application* shown = m_application.get();
        startWatch.step("the system tray of the desktop is looked for");
        auto tray =
            SystemTray::create({[shown] { shown->showWindowAgain(); }, [shown] { shown->handleRequestShutdown(); },
                                [shown] { shown->handleTrayIconGone(); }});
        if (tray) {
            m_application->attachTrayManager(std::move(tray));
        }
    }
    m_eventConnector = std::make_unique<client::app::EventConnector>();

    auto* application = m_application.get();
    connect(application, &Application::clientCoreProxyConstructed, this, &TolvanApp::connectEvents,
            Qt::DirectConnection);
    connect(application, &Application::applicationInitializationComplete, this, &TolvanApp::onApplicationInitialized,
            Qt::DirectConnection);
    connect(
        application, &Application::displayNativeError, this,
        [this](const error_handling::NonRecoverableErrorNotification& notification) {
            Logger::Error("The client stops with an error: {}", error_handling::shortErrorMessage(notification));
            if (m_stopReason.empty()) {
                m_stopReason = terminalStopReason(notification);
            }
            m_nativeHandlers.showErrorModalWindow(notification);
        },
        Qt::DirectConnection);
    connectApplicationSignals();
    connect(application, &Application::restartClient, this, &TolvanApp::onRestartClientEvent, Qt::DirectConnection);
    connect(application, &Application::applicationShutdownComplete, this, &TolvanApp::onShutdown, Qt::DirectConnection);
    connect(
        application, &Application::checkForUpdatesFinished, this,
        [] { Logger::Debug("The check for client updates has finished."); }, Qt::DirectConnection);

    startWatch.step("the login window is opened and the first check of the backend begins");
    m_application->start();

    m_serviceCallsTimer = new QTimer(this);
    m_serviceCallsTimer->setInterval(mainLoopTurnInterval);
    connect(m_serviceCallsTimer, &QTimer::timeout, this, &TolvanApp::serviceCalls);
    m_serviceCallsTimer->start();
    // From here on the main thread's loop takes a person's input (the window's, the tray's and the
    // menu's quit among it): none of its waits for a database keeps that input waiting for long.
    // The service calls' timer is the loop's heartbeat that renews the bound.
    sql_fundamentals::boundLoopThreadDatabaseWaits(sql_fundamentals::loopThreadDatabaseWaitBound);

    startWatch.step("the start waits for the client core or a window to be up");
    pumpStartUp();
    startWatch.end();
    if (!m_shutdownRequested) {
        Logger::Info("The client runs its main loop.");
        m_inMainLoop = true;
        QCoreApplication::exec();
        m_inMainLoop = false;
    }
    Logger::Info("CEF loop has been finished, destroying core proxy and browser manager.");
    // Whatever ended the loop, the stop has begun: the application's end is the process's.
    fundamentals::noteTheStopBegins();
    // No loop takes input any more; the stop's own bound still cuts what the end waits for.
    sql_fundamentals::liftLoopThreadDatabaseWaitBound();
    m_serviceCallsTimer->stop();
    delete m_serviceCallsTimer;
    m_serviceCallsTimer = nullptr;
    {
        // Its own work: the main database's compaction among it gives up on another program's lock
        // within a tenth of the stop's bound.
        const service_library::StopStep destroying("the application is destroyed");
        m_application.reset();
    }
    {
        // The core has ended: every command it took is decided, or will never be.
        const service_library::StopStep answering("the second starts answered");
        closeLaunchArguments();
    }
    Logger::Info("Application will terminate now.");
    const service_library::StopStep ending("the desktop integration ends");
    m_desktopIntegration->completeShutdown();
    tolvanAppRunning = false;
}

void TolvanApp::pumpStartUp()
{
    for (;;) {
        QEventLoop step;
        QTimer::singleShot(startUpPumpingStep, &step, &QEventLoop::quit);
        m_pumpingStep = &step;
        step.exec();
        m_pumpingStep = nullptr;
        if (m_shutdownRequested) {
            return;
        }
        // A shut-down under way is pumped to its end: the main loop is then not entered at all.
        if (m_application->hasShutdownStarted()) {
            continue;
        }
        const bool coreConstructed =
            m_application->hasClientCoreProxy() && m_application->clientCoreProxy().isCoreConstructed();
        if (coreConstructed || m_application->hasTopLevelWindow()) {
            return;
        }
    }
}

void TolvanApp::serviceCalls()
{
    // A turn of the main loop: the input that came meanwhile has been taken.
    sql_fundamentals::noteLoopTurn();
    if (m_relay != nullptr) {
        m_relay->noteLoopTurn();
    }
    if (m_application == nullptr) {
        return;
    }
    try {
        m_application->processData();
    } catch (const error_handling::TracedError& error) {
        const std::string message = error_handling::shortErrorMessage(error);
        Logger::Error("Problem detected while executing service calls. Error ({}): {}", message, error.what());
        problem_reporter::legacy::ProblemReporter::Instance().exceptionDuringServiceCalls(
            fmt::format("TracedError: {}; {}", error.what(), message));
    } catch (const std::exception& error) {
        Logger::Error("Problem detected while executing service calls. {}", error.what());
        problem_reporter::legacy::ProblemReporter::Instance().exceptionDuringServiceCalls(
            fmt::format("Problem detected while executing service calls. {}", error.what()));
    }
}

void TolvanApp::terminate()
{
    // No command is taken from here on; one taken already is answered with what the stopping core
    // decides of it (its job stored, or not), and the server keeps its connection open until then.
    if (m_relay != nullptr) {
        m_relay->stopTaking();
    }
    if (m_application != nullptr) {
        m_application->handleRequestShutdown();
    } else {
        closeLaunchArguments();
    }
}

void TolvanApp::closeLaunchArguments()
{
    // Waiting second starts are answered first: the server's thread is joined next.
    if (m_relay != nullptr) {
        m_relay->close();
    }
    if (m_server != nullptr) {
        m_server->stop();
    }
}

void TolvanApp::handleRequestShutdown()
{
    if (m_application != nullptr) {
        m_application->handleRequestShutdown();
    }
}

void TolvanApp::handleCheckForUpdates()
{
    if (m_application != nullptr) {
        m_application->checkForUpdates();
    }
}

void TolvanApp::onApplicationInitialized()
{
    m_nativeHandlers.onApplicationInitialized();
}

void TolvanApp::connectApplicationSignals()
{
    auto* application = m_application.get();
    auto& handlers = m_nativeHandlers;
    connect(
        application, &Application::openGameView, this,
        [&handlers](const fundamentals::GameReleaseKey& key) { handlers.onOpenGameView(key); }, Qt::DirectConnection);
    connect(
        application, &Application::installGame, this,
        [&handlers](const fundamentals::ProductId& productId, const fundamentals::language::Language& language) {
            handlers.onInstallGame(productId, language);
        },
        Qt::DirectConnection);
    connect(
        application, &Application::installDlcs, this,
        [&handlers](const fundamentals::ProductId& productId, const std::set<fundamentals::ProductId>& dlcs) {
            handlers.onInstallDlcs(productId, dlcs);
        },
        Qt::DirectConnection);
    connect(
        application, &Application::openStoreUrl, this,
        [&handlers](const std::string& url) { handlers.onOpenStoreUrl(url); }, Qt::DirectConnection);
    connect(
        application, &Application::focusGame, this,
        [&handlers](const fundamentals::GameReleaseKey& key, const std::vector<std::uint32_t>& processes) {
            handlers.onFocusGame(key, processes);
        },
        Qt::DirectConnection);
}

void TolvanApp::onRestartClientEvent(const RestartContext& context)
{
    Logger::Info("Client restart requested with context '{}'.", fmt::streamed(context));
    m_restartContext = context;
    terminate();
}

void TolvanApp::onShutdown()
{
    m_nativeHandlers.destroyNotifier();
    if (m_restartContext) {
        http::SimpleHttpClientProcessor processor(backend_apis::qovUserAgent(),
                                                  fundamentals::PauseSignal::nonPauseable_, std::string("updater"));
        restartClient(*m_restartContext, processor.sender());
        m_restartContext.reset();
    }
    m_shutdownRequested = true;
    // No browser closes a last window here: the main loop ends with the shut-down chain. During
    // the start-up only the pumping step is quit: the application's exit would stay pending and
    // end every later event loop of the thread at once.
    if (m_inMainLoop) {
        QCoreApplication::exit(0);
    } else if (m_pumpingStep != nullptr) {
        m_pumpingStep->quit();
    }
}

void TolvanApp::onFailedToInitialize()
{
    terminate();
}

void TolvanApp::trayStateChanged(bool minimizedToTray)
{
    if (m_application != nullptr) {
        m_application->handleTrayStateChanged(minimizedToTray ? fundamentals::TrayState::MinimizedToTray
                                                              : fundamentals::TrayState::NotMinimizedToTray);
    }
}

void TolvanApp::applicationFocusStateChanged(bool focused)
{
    if (m_application != nullptr) {
        m_application->handleApplicationFocusStateChanged(focused ? client_base::FocusState::Focused
                                                                  : client_base::FocusState::Unfocused);
    }
}

void TolvanApp::handleSleep()
{
    if (m_application != nullptr) {
        m_application->handleSleep();
    }
}

void TolvanApp::handleWakeUp()
{
    if (m_application != nullptr) {
        m_application->handleWakeUp();
    }
}

void TolvanApp::draggableRegionPressed(const std::string& frameName)
{
    if (m_application != nullptr) {
        m_application->handleDraggableRegionPressed(frameName);
    }
}

void TolvanApp::showSettingsWindowRequest()
{
    Logger::Debug("The settings window cannot be shown by this client.");
}

void TolvanApp::connectEvents()
{
    auto* connection = dynamic_cast<ClientCoreProxyConnection*>(&m_application->clientCoreProxy());
    if (connection == nullptr) {
        return;
    }
    auto& proxy = connection->proxy();
    auto& connector = *m_eventConnector;
    auto& handlers = m_nativeHandlers;
    connector.connect(proxy.addOfflineGameEvent, [&handlers] { handlers.onAddOfflineGame(); });
    connector.connect(proxy.contentPageLoadedEvent, [this] { onContentPageLoaded(); });
    connector.connect(proxy.goToPathLocationRequestedEvent,
                      [&handlers](const std::string& path) { handlers.onGoToLocationRequestedEvent(path); });
    connector.connect(proxy.importFolderEvent,
                      [&handlers](const TolvanClient::ClientCoreProxy::ImportFolderArgs& args) {
                          handlers.onImportFolderEvent(args.productId, args.gameTitle);
                      });
    connector.connect(proxy.browsePathEvent,
                      [&handlers](const std::shared_ptr<frontend_communication::BrowsePathRequest>& request) {
                          handlers.onInstallGameBrowsePath(request);
                      });
    connector.connect(proxy.gameInstalledEvent,
                      [&handlers](const std::string& folder) { handlers.onGameInstalled(folder); });
    connector.connect(proxy.findExecutableEvent,
                      [&handlers](const TolvanClient::ClientCoreProxy::FindExecutableArgs& args) {
                          handlers.onFindExecutableEvent(args.releaseKey, args.playTaskId);
                      });
}

}  // namespace tolvan::client_application
