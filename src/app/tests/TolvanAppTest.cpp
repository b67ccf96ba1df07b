#include "app/TolvanApp.h"
#include "app/tests/ApplicationTestSupport.h"

#include "authentication/RefreshToken.h"
#include "client_application/CommandDecision.h"
#include "client_application/SingleInstance.h"
#include "error_handling/TracedError.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "service_library/LogCapture.h"
#include "test_support/LoggedLines.h"
#include "test_support/TemporaryDirectory.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::client_application {
namespace {

using testing_support::ApplicationBackend;
using testing_support::LoopbackCoreProxy;

// Without an application object every event that is made reaches the door of the core and is
// dropped there with this line: its count is the number of events made.
constexpr const char* tolvanAppEventMade = "Received external event but core is not constructed.";
constexpr const char* tolvanAppSecondStart = "comes from a second start of the client.";
const std::string tolvanAppRefused = "Refused the arguments handed over by another start: ";

struct HandedOverCase {
    std::vector<std::string> arguments;
    std::size_t events;
    std::vector<std::string> lines;
    bool fromSecondStart = false;
};

TEST(TolvanAppTest, HandedOverArgumentsBecomeTheirEventsOrTheirMissingParameterLines)
{
    const std::vector<HandedOverCase> cases = {
        // What the list lacks refuses it before any event is made, in the words of usageMistake.
        {{"--command=installgame", "--gameId=5"}, 0, {tolvanAppRefused + "installgame needs --gameId and --gameName"}},
        {{"--command=installGame", "--gameName=Foo"},
         0,
         {tolvanAppRefused + "installGame needs --gameId and --gameName"}},
        {{"--command=installGame", "--gameId=5", "--gameName=Foo"}, 1, {}, true},
        {{"--command=installationscreen"}, 0, {tolvanAppRefused + "installationscreen needs --gameId"}},
        {{"--command=installationscreen", "--gameId=3"},
         1,
         {"command=InstallationScreen: authMethod not given. Defaulting to login method."}},
        {{"--command=updategame"}, 0, {tolvanAppRefused + "updategame needs --gameId"}},
        {{"--command=gamepatchedexternally"}, 0, {tolvanAppRefused + "gamepatchedexternally needs --gameId"}},
        {{"--command=installeddlc", "--gameId=1"},
         0,
         {tolvanAppRefused + "installeddlc needs --gameId and exactly one --dlcId"}},
        {{"--command=installeddlc", "--gameId=1", "--dlcId=2,3"},
         0,
         {tolvanAppRefused + "installeddlc needs --gameId and exactly one --dlcId"}},
        {{"--command=installeddlc", "--dlcId=2"},
         0,
         {tolvanAppRefused + "installeddlc needs --gameId and exactly one --dlcId"}},
        {{"--command=installeddlc", "--gameId=1", "--dlcId=2"}, 1, {}},
        {{"--command=launch", "--gameId=1"}, 1, {}},
        {{"--command=rungame", "--gameId=1"}, 1, {}},
        {{"--command=rungame", "--gameId=1", "--gameParameters=-windowed"}, 1, {}, true},
        {{"--command=installed", "--gameId=1", "--path=/g"}, 1, {}, true},
        {{"--command=installed", "--gameId=1"}, 0, {tolvanAppRefused + "installed needs --gameId and --path"}},
        {{"--command=uninstallcomplete", "--gameId=1"}, 1, {}, true},
        {{"--command=shutdown"}, 1, {}},
        {{"--command=installGame", "--gameId=5", "--gameName=Foo", "--payload=e30="}, 2, {}, true},
        {{"--payload=e30="}, 1, {}},
        {{"--showWindow=main"}, 1, {}},
        {{"--showView=downloads"}, 1, {}},
        {{"--showView=library", "--showWindow=mainWindow"}, 2, {}},
    };
    for (const auto& handed : cases) {
        TolvanApp app;
        const service_library::LogCapture log;
        std::vector<std::string> arguments{"tolvan-client"};
        arguments.insert(arguments.end(), handed.arguments.begin(), handed.arguments.end());
        app.handleArguments(arguments);
        const std::string name = handed.arguments.front();
        EXPECT_TRUE(log.contains("Incoming inter-process message with args ")) << name;
        EXPECT_EQ(log.count(tolvanAppEventMade), handed.events) << name;
        for (const auto& line : handed.lines) {
            EXPECT_TRUE(log.contains(line)) << name << " lacks: " << line;
        }
        EXPECT_EQ(log.contains(tolvanAppSecondStart), handed.fromSecondStart) << name;
    }
}

TEST(TolvanAppTest, TheBranchPasswordOfAHandedOverInstallIsNeverLogged)
{
    TolvanApp app;
    const service_library::LogCapture log;
    app.handleArguments({"tolvan-client", "--command=installgame", "--gameId=5", "--gameName=Foo", "--branch=beta",
                         "--branchPassword=Hv7PrivateBranchKey2"});
    EXPECT_EQ(log.count(tolvanAppEventMade), 1u);
    EXPECT_TRUE(log.contains("--branchPassword=<set>"));
    for (const char* part : {"Hv7P", "Key2", "Private"}) {
        EXPECT_FALSE(log.contains(part)) << part;
    }
}

TEST(TolvanAppTest, ALinkBeforeTheContentPageIsHeldAndOnlyTheLastIsHandledOnceItLoads)
{
    TolvanApp app;
    const service_library::LogCapture log;
    app.handleArguments({"tolvan-client", "--urlProtocol=qovtolvan://openGameView/123"});
    app.handleArguments({"tolvan-client", "--urlProtocol=qovtolvan://openGameView/456"});
    // Not a link at all: nothing is held.
    app.handleArguments({"tolvan-client", "--urlProtocol=qovtolvan://open game view"});
    EXPECT_EQ(log.count("Application not yet initialized, setting 'externalUrl'."), 2u);
    ASSERT_TRUE(app.externalUrl().hasValue());
    EXPECT_EQ(*app.externalUrl(), "qovtolvan://openGameView/456");
    EXPECT_FALSE(app.appInitialized());

    app.onContentPageLoaded();
    EXPECT_TRUE(app.appInitialized());
    EXPECT_TRUE(log.contains("'onContentPageLoaded' called, application initialized."));
    EXPECT_EQ(log.count("Application initialized, using 'handleExternalUrl'."), 1u);
    EXPECT_FALSE(app.externalUrl().hasValue());

    // Later links go straight on.
    app.handleArguments({"tolvan-client", "--urlProtocol=qovtolvan://openGameView/789"});
    EXPECT_EQ(log.count("Application initialized, using 'handleExternalUrl'."), 2u);
    EXPECT_FALSE(app.externalUrl().hasValue());
}

// A core whose service step fails once with a traced error; the next step shows that the ticks go
// on, and ends the run.
class FailingOnceCoreProxy : public LoopbackCoreProxy {
public:
    FailingOnceCoreProxy(TolvanApp& app, int& calls) : calls(calls), m_app(app) {}

    void serviceCalls() override
    {
        ++calls;
        if (calls == 1) {
            throw error_handling::TracedError("the service step of the core failed");
        }
        LoopbackCoreProxy::serviceCalls();
        if (calls == 2) {
            finishInitialisation();
            QTimer::singleShot(0, &m_app, [this] { m_app.terminate(); });
        }
    }

    // Kept by the test: the proxy ends with the run.
    int& calls;

private:
    TolvanApp& m_app;
};

TEST(TolvanAppTest, ATracedErrorOfAServiceTickIsLoggedAndReportedOnceAndTheNextTickRuns)
{
    ApplicationBackend::instance().reset();
    const std::string token = "stored-refresh-token-tolvan-app";
    ASSERT_TRUE(authentication::QovRefreshToken().store(token));
    ApplicationBackend::instance().service->acceptRefreshToken(token);
    preferences::Preferences::Instance().setKeepLoggedIn(true);
    auto& reporter = problem_reporter::legacy::ProblemReporter::Instance();
    const bool reporting = reporter.isEnabled();
    reporter.setEnabled(true);
    const service_library::LogCapture log;
    int calls = 0;
    bool made = false;
    {
        TolvanApp app;
        app.setApplicationCreated([&](Application& application) {
            application.setCoreProxyFactory([&](const CoreProxyArguments&) {
                made = true;
                return std::make_unique<FailingOnceCoreProxy>(app, calls);
            });
        });
        app.initializeApplication(nullptr);
        ASSERT_TRUE(made);
        EXPECT_GE(calls, 2);
        EXPECT_TRUE(app.isShutdownRequested());
        EXPECT_FALSE(app.isApplicationInitialized());
    }
    EXPECT_EQ(log.count("Problem detected while executing service calls. Error (the service step of the core "
                        "failed): "),
              1u)
        << test_support::loggedText(log);
    EXPECT_EQ(log.count("Exception-During-Service-Calls"), 1u);
    EXPECT_TRUE(log.contains("Application will terminate now."));
    reporter.setEnabled(reporting);
    authentication::QovRefreshToken().remove();
}

TEST(TolvanAppTest, AShutdownDuringTheStartUpPumpingEndsTheRunWithoutTheMainLoop)
{
    ApplicationBackend::instance().reset();
    authentication::QovRefreshToken().remove();
    const service_library::LogCapture log;
    {
        TolvanApp app;
        // The first turn of the start-up's event loop asks for the end, as SIGTERM would.
        app.setApplicationCreated([&app](Application&) { QTimer::singleShot(0, &app, [&app] { app.terminate(); }); });
        app.initializeApplication(nullptr);
        EXPECT_TRUE(app.isShutdownRequested());
        EXPECT_FALSE(app.isApplicationInitialized());
    }
    EXPECT_TRUE(log.contains("Starting shutdown procedure."));
    EXPECT_FALSE(log.contains("The client runs its main loop.")) << test_support::loggedText(log);
    EXPECT_TRUE(log.contains("CEF loop has been finished, destroying core proxy and browser manager."));
    EXPECT_TRUE(log.contains("Application will terminate now."));
}

// A core that runs game 5 and answers the game requests of the application; once initialised it
// has the application ask for them, then ends the run.
class GameRequestsCoreProxy : public LoopbackCoreProxy {
public:
    explicit GameRequestsCoreProxy(TolvanApp& app) : m_app(app) {}

    void serviceCalls() override
    {
        LoopbackCoreProxy::serviceCalls();
        if (initialized) {
            return;
        }
        finishInitialisation();
        QTimer::singleShot(0, &m_app, [this] {
            auto* application = m_app.application();
            application->onFocusGameExternalCommand(fundamentals::GameReleaseKey("qov_5"));
            application->handleOpenGameView(fundamentals::GameReleaseKey("qov_123"));
            application->handleOpenStoreUrl("https://store.example.invalid/harbour");
            m_app.terminate();
        });
    }
    bool isTrackingGame(const fundamentals::GameReleaseKey& key) const override { return key.str() == "qov_5"; }
    fundamentals::Optional<std::vector<std::uint32_t>>
    processesForGame(const fundamentals::GameReleaseKey&) const override
    {
        return std::vector<std::uint32_t>{4242};
    }
    void handleTolvanProtocolGameViewRequest(const fundamentals::GameReleaseKey& key) override
    {
        requests->push_back("gameView(" + key.str() + ")");
    }
    void handleOpenStoreUrlRequest(const std::string& url) override { requests->push_back("storeUrl(" + url + ")"); }

    std::vector<std::string>* requests = nullptr;

private:
    TolvanApp& m_app;
};

// The application's game signals reach the native handlers, which hand them to the core.
TEST(TolvanAppTest, TheApplicationsGameRequestsReachTheCoreThroughTheNativeHandlers)
{
    ApplicationBackend::instance().reset();
    const std::string token = "stored-refresh-token-game-requests";
    ASSERT_TRUE(authentication::QovRefreshToken().store(token));
    ApplicationBackend::instance().service->acceptRefreshToken(token);
    preferences::Preferences::Instance().setKeepLoggedIn(true);
    const service_library::LogCapture log;
    std::vector<std::string> requests;
    {
        TolvanApp app;
        app.setApplicationCreated([&](Application& application) {
            application.setCoreProxyFactory([&](const CoreProxyArguments&) {
                auto proxy = std::make_unique<GameRequestsCoreProxy>(app);
                proxy->requests = &requests;
                return proxy;
            });
        });
        app.initializeApplication(nullptr);
        ASSERT_NE(app.desktopIntegration(), nullptr);
    }
    EXPECT_TRUE(log.contains("Couldn't find a running application for game 'qov_5'."));
    EXPECT_EQ(requests,
              (std::vector<std::string>{"gameView(qov_123)", "storeUrl(https://store.example.invalid/harbour)"}));
    EXPECT_TRUE(log.contains("Client terminated"));
    authentication::QovRefreshToken().remove();
}

TEST(TolvanAppTest, StoredLaunchParametersReplaceTheCommandLineOnce)
{
    ApplicationBackend::instance().reset();
    authentication::QovRefreshToken().remove();
    auto& preferences = preferences::Preferences::Instance();
    preferences.setLaunchParams({"--showWindow=main", "--branch=beta"});
    const service_library::LogCapture log;
    {
        TolvanApp app;
        app.setApplicationCreated([&app](Application&) { QTimer::singleShot(0, &app, [&app] { app.terminate(); }); });
        app.initializeApplication(nullptr);
        const auto& arguments = app.arguments();
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--showWindow=main"), arguments.end());
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--branch=beta"), arguments.end());
    }
    EXPECT_TRUE(log.contains("Reading Launch params: --branch=beta --showWindow=main"));
    EXPECT_TRUE(preferences.launchParams().empty());
}

TEST(TolvanAppTest, ATerminateBeforeTheApplicationExistsOnlyRemovesTheSocket)
{
    const test_support::TemporaryDirectory folder;
    LaunchArgumentsRelay relay;
    LaunchArgumentsServer server(
        folder.string(), [&relay](const std::vector<std::string>& arguments) { return relay.deliver(arguments); });
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(std::filesystem::exists(server.socketPath()));
    TolvanApp app;
    app.attachLaunchArguments(relay, &server);
    const service_library::LogCapture log;
    app.terminate();
    EXPECT_FALSE(std::filesystem::exists(server.socketPath()));
    EXPECT_FALSE(app.isShutdownRequested());
    EXPECT_FALSE(log.contains("Starting shutdown procedure."));
    // The client is shutting down: a late shutdown joins the stop under way, the client ending as
    // asked; any other late list is refused.
    const auto late = relay.deliver({"tolvan-client", "--command=shutdown"});
    EXPECT_TRUE(late.accepted());
    EXPECT_EQ(late.decision.kind, CommandDecision::Kind::Joined);
    EXPECT_EQ(late.reason(), "the running client is shutting down already");
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"tolvan-client", "--command=installGame", "--gameId=5", "--gameName=G"},
          std::vector<std::string>{"tolvan-client"}}) {
        const auto refused = relay.deliver(other);
        EXPECT_FALSE(refused.accepted()) << other.back();
        EXPECT_EQ(refused.reason(), "the running client is shutting down") << other.back();
    }
    // Before anything takes handed-over lists, one is dropped with a line.
    LaunchArgumentsRelay early;
    EXPECT_FALSE(early.deliver({"tolvan-client", "--command=shutdown"}).accepted());
    EXPECT_TRUE(log.contains("they are dropped"));
}

struct HandedOverReplyRow {
    std::vector<std::string> arguments;
    bool accepted;
    std::string reason;
};

// Without a core, what the second start is told of each list.
TEST(TolvanAppTest, EveryHandedOverListGetsItsReply)
{
    const std::string tolvanAppNoGame = "gameId 'abc' names no game: a product id is a number from 1 up";
    const std::string tolvanAppToken = "a running client does not take a sign-in token: sign in on its login page, or "
                                       "quit it and run tolvan-client --refreshTokenFile=<file>";
    const std::string tolvanAppTokenWithMore =
        "--loginUser only stores a sign-in token (with --force, over a stored one): give a command or a link in a "
        "start of its own; nothing is stored";
    const std::vector<HandedOverReplyRow> rows{
        {{"--sin", "x"},
         false,
         "The value 'x' of option --singleGameMode is not a list of key=value pieces separated by spaces."},
        {{"--command=frobnicate"}, false, "unknown command 'frobnicate'"},
        {{"--command=installGame", "--gameId=abc", "--gameName=A"}, false, tolvanAppNoGame},
        // One text per mistake, whichever command carries it.
        {{"--command=runGame", "--gameId=abc"}, false, tolvanAppNoGame},
        {{"--command=uninstallComplete", "--gameId=abc"}, false, tolvanAppNoGame},
        {{"--command=installGame", "--gameId=0", "--gameName=A"},
         false,
         "gameId '0' names no game: a product id is a number from 1 up"},
        {{"--command=installGame", "--gameId=1", "--gameName=A", "--installDir=games"},
         false,
         "installDir must be an absolute path, not 'games'"},
        {{"--command=installGame", "--gameId=1"}, false, "installGame needs --gameId and --gameName"},
        // Without an application object the client is still starting: no sign-in was decided.
        {{"--command=installGame", "--gameId=1", "--gameName=A"},
         false,
         "the running client is still starting (its core is not ready); try again in a moment"},
        {{"--command=shutdown"}, true, "the running client shuts down"},
        {{"--showWindow=main"}, true, ""},
        {{"help"}, false, "'help' is no option (options begin with --, as --command=<name>)"},
        {{"--language=klingon"},
         false,
         "language 'klingon' is no language this client knows (a code such as en-US or de-DE)"},
        // What only a start with no client running does is not accepted and dropped.
        {{"--migrateDataFrom=2.0.12"},
         false,
         "--migrateDataFrom is carried out only by a start with no client running: quit the running client, then "
         "run it again"},
        {{"--migrateDataFrom=abc"}, false, "migrateDataFrom 'abc' is no version of this client (such as 2.0.12)"},
        {{"--enablePreviewUpdates"},
         false,
         "--enablePreviewUpdates is carried out only by a start with no client running: quit the running client, "
         "then run it again"},
        {{"--loginUser=t"}, false, tolvanAppToken},
        // The running client reads no file and no input of another start's.
        {{"--refreshTokenFile=/the/starts/own/file"}, false, tolvanAppToken},
        // A token with a command or a link refuses the whole list.
        {{"--loginUser=t", "--command=shutdown"}, false, tolvanAppTokenWithMore},
        {{"--loginUser=t", "--urlProtocol=qovtolvan://openGameView/1701"}, false, tolvanAppTokenWithMore},
    };
    for (const auto& row : rows) {
        TolvanApp app;
        std::vector<std::string> arguments{"tolvan-client"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const service_library::LogCapture log;
        const auto reply = app.handleArguments(arguments);
        EXPECT_EQ(reply.accepted(), row.accepted) << row.arguments.front();
        EXPECT_EQ(reply.reason(), row.reason) << row.arguments.front();
        if (!row.accepted && row.arguments.front() != "--command=installGame") {
            // Refused as a whole: no link held, no event made, no shut-down begun.
            EXPECT_FALSE(app.externalUrl().hasValue()) << row.arguments.back();
            EXPECT_EQ(log.count(tolvanAppEventMade), 0U) << row.arguments.back();
        }
    }
}

// A shutdown handed over while the client stops, before the main thread took it, joins the stop;
// another command waiting so is refused.
TEST(TolvanAppTest, AWaitingShutdownJoinsAStopThatBeginsMeanwhile)
{
    for (const bool close : {false, true}) {
        LaunchArgumentsRelay relay;
        std::mutex mutex;
        std::condition_variable arrived;
        std::size_t waiting = 0;
        relay.setTarget(
            [&](const std::vector<std::string>&, const std::shared_ptr<LaunchArgumentsRelay::PendingReply>&) {
                const std::lock_guard lock(mutex);
                ++waiting;
                arrived.notify_all();
            });
        LaunchArgumentsReply shutdown;
        LaunchArgumentsReply install;
        std::thread first([&] {
            shutdown = relay.deliver({"tolvan-client", "--command=shutdown"}, std::chrono::minutes(1));
        });
        std::thread second([&] {
            install = relay.deliver({"tolvan-client", "--command=installGame", "--gameId=5", "--gameName=G"},
                                    std::chrono::minutes(1));
        });
        {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return waiting == 2; });
        }
        if (close) {
            relay.close();
        } else {
            relay.stopTaking();
        }
        first.join();
        second.join();
        EXPECT_TRUE(shutdown.accepted()) << close;
        EXPECT_EQ(shutdown.reason(), "the running client is shutting down already") << close;
        EXPECT_FALSE(install.accepted()) << close;
        EXPECT_EQ(install.reason(), "the running client is shutting down") << close;
    }
}

// A main loop that turns, however slowly a busy machine lets it work through what came before the
// hand-off, is waited for past the bound of a held loop, and its answer is the start's; one that
// turns on without ever taking the hand-off is given up within the bound of the whole wait.
TEST(TolvanAppTest, AHandOverWaitsForAMainLoopThatTurnsWithinItsWholeBound)
{
    using namespace std::chrono_literals;
    LaunchArgumentsRelay relay;
    std::atomic<bool> turning{true};
    std::thread loop([&relay, &turning] {
        while (turning) {
            relay.noteLoopTurn();
            std::this_thread::sleep_for(10ms);
        }
    });
    std::thread mainThread;
    relay.setTarget([&mainThread](const std::vector<std::string>&,
                                  const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
        mainThread = std::thread([reply] {
            // Busy with the work before it for four bounds of a held loop.
            std::this_thread::sleep_for(400ms);
            if (reply->take()) {
                reply->answer(LaunchArgumentsReply::refused("Harbour Lights is already installed"));
            }
        });
    });
    const auto slow = relay.deliver({"tolvan-client"}, 100ms, 1min, 1min);
    mainThread.join();
    EXPECT_EQ(slow.reason(), "Harbour Lights is already installed");

    std::shared_ptr<LaunchArgumentsRelay::PendingReply> held;
    relay.setTarget([&held](const std::vector<std::string>&,
                            const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) { held = reply; });
    const auto begun = std::chrono::steady_clock::now();
    const auto never = relay.deliver({"tolvan-client"}, 100ms, 1min, 300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms);
    EXPECT_EQ(never.reason(), "the running client was too busy to take the command in time; try again");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->take());
    turning = false;
    loop.join();
}

TEST(TolvanAppTest, AHandOverTheMainThreadDoesNotTakeInTimeIsRefusedAndDropped)
{
    LaunchArgumentsRelay relay;
    std::shared_ptr<LaunchArgumentsRelay::PendingReply> held;
    relay.setTarget([&held](const std::vector<std::string>&,
                            const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) { held = reply; });
    const auto late = relay.deliver({"tolvan-client", "--command=shutdown"}, std::chrono::milliseconds(1));
    EXPECT_FALSE(late.accepted());
    EXPECT_EQ(late.reason(), "the running client was too busy to take the command in time; try again");
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->take());

    // Taken in time: the reply the main thread gives.
    std::thread mainThread;
    relay.setTarget([&mainThread](const std::vector<std::string>&,
                                  const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
        mainThread = std::thread([reply] {
            if (reply->take()) {
                reply->answer(LaunchArgumentsReply::refused("Harbour Lights is already installed"));
            }
        });
    });
    const auto answered = relay.deliver({"tolvan-client"}, std::chrono::minutes(1));
    mainThread.join();
    EXPECT_EQ(answered.reason(), "Harbour Lights is already installed");

    // Taken, and decided later than the sender may wait: it hears that the command is undecided
    // (no promise, so not a success), and the late decision goes nowhere.
    std::shared_ptr<LaunchArgumentsRelay::PendingReply> taken;
    relay.setTarget(
        [&taken](const std::vector<std::string>&, const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
            ASSERT_TRUE(reply->take());
            taken = reply;
        });
    const auto undecided =
        relay.deliver({"tolvan-client", "--command=installGame"}, std::chrono::minutes(1), std::chrono::minutes(1),
                      std::chrono::minutes(1), std::chrono::milliseconds(1));
    EXPECT_FALSE(undecided.accepted());
    EXPECT_EQ(undecided.decision.kind, CommandDecision::Kind::Undecided);
    EXPECT_EQ(undecided.reason(), "the running client has not decided the command within its outer bound of 0.001 s "
                                  "(it was held, or starved of the processor); it may still carry it out, and its "
                                  "output tells what becomes of it");
    ASSERT_TRUE(taken);
    taken->answer(LaunchArgumentsReply::refused("too late"));
}

// What a second start hears of a command handed over, by how the main loop turns and what the
// client does meanwhile. The patience for the decision counts the client's own time, the loop's
// turns in its rhythm: a loop that a busy machine holds back, turning late, is waited for past the
// patience on the clock, within the outer bound; one that turns in its rhythm without deciding runs
// through the patience; one that never turns meets the outer bound. Each answer that is not the
// client's says which bound it was, in the answer and the log.
TEST(TolvanAppTest, AHandedOverCommandIsWaitedForInTheClientsOwnTime)
{
    using namespace std::chrono_literals;
    const std::string stillMay = "; it may still carry it out, and its output tells what becomes of it";
    struct Row {
        const char* name;
        // The relay's rhythm of the loop, and how long each turn of the test's loop takes (none: it
        // never turns).
        std::chrono::milliseconds interval;
        std::optional<std::chrono::milliseconds> turnEvery;
        bool takes;
        // At which turn after the hand-off reached the main thread (from 1) the client stops,
        // decides and closes its relay (0: never).
        int stopsAt;
        int decidesAt;
        int closesAt;
        CommandDecision decision;
        std::chrono::milliseconds takeTimeout;
        std::chrono::milliseconds patience;
        std::chrono::milliseconds outerBound;
        CommandDecision::Kind kind;
        std::string reason;
        // The least the answer takes on the clock, and the line the relay logs of it.
        std::chrono::milliseconds atLeast;
        std::string logged;
    };
    const CommandDecision stored = CommandDecision::taken("Harbour Lights is stored and scheduled to install into /g");
    const std::vector<Row> rows{
        // Each turn 20 times late: eight turns are four patiences on the clock, a tenth of it of the
        // client's own time.
        {"starved, turning late, decides", 5ms, 100ms, true, 0, 8, 0, stored, 1min, 200ms, 30s,
         CommandDecision::Kind::Taken, stored.text, 800ms, ""},
        {"turning in its rhythm, never decides",
         50ms,
         1ms,
         true,
         0,
         0,
         0,
         {},
         1min,
         200ms,
         30s,
         CommandDecision::Kind::Undecided,
         "the running client has not decided the command within 0.2 s of its own time" + stillMay,
         200ms,
         "was not decided within 0.2 s of the client's own time"},
        {"held, never turns, never decides",
         5ms,
         std::nullopt,
         true,
         0,
         0,
         0,
         {},
         1min,
         100ms,
         600ms,
         CommandDecision::Kind::Undecided,
         "the running client has not decided the command within its outer bound of 0.6 s (it was held, or starved "
         "of the processor)" +
             stillMay,
         600ms,
         "was not decided within the outer bound of 0.6 s on the clock"},
        {"stops, starved, its stopping core stores the job", 5ms, 100ms, true, 2, 8, 0, stored, 1min, 200ms, 30s,
         CommandDecision::Kind::Taken,
         stored.text + "; the running client stops now, and its next start goes on with it", 800ms, ""},
        {"stops, starved, its core ends undecided",
         5ms,
         100ms,
         true,
         2,
         0,
         8,
         {},
         1min,
         200ms,
         30s,
         CommandDecision::Kind::Failed,
         "the running client stopped before the command was carried out",
         800ms,
         ""},
        {"stops before the take",
         5ms,
         10ms,
         false,
         1,
         0,
         0,
         {},
         1min,
         200ms,
         30s,
         CommandDecision::Kind::Refused,
         "the running client is shutting down",
         0ms,
         ""},
        {"held before the take",
         5ms,
         std::nullopt,
         false,
         0,
         0,
         0,
         {},
         100ms,
         200ms,
         30s,
         CommandDecision::Kind::Refused,
         "the running client was too busy to take the command in time; try again",
         100ms,
         "were not taken in time; they are dropped"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LaunchArgumentsRelay relay(row.interval);
        std::mutex mutex;
        std::condition_variable arrived;
        std::shared_ptr<LaunchArgumentsRelay::PendingReply> handed;
        relay.setTarget(
            [&](const std::vector<std::string>&, const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
                if (row.takes) {
                    ASSERT_TRUE(reply->take());
                }
                const std::lock_guard lock(mutex);
                handed = reply;
                arrived.notify_all();
            });
        std::atomic<bool> answered{false};
        // The main thread: its loop turns as the row says, from the hand-off's arrival on.
        std::thread mainThread([&] {
            std::shared_ptr<LaunchArgumentsRelay::PendingReply> reply;
            {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [&handed] { return handed != nullptr; });
                reply = handed;
            }
            for (int turn = 1; row.turnEvery && !answered; ++turn) {
                std::this_thread::sleep_for(*row.turnEvery);
                relay.noteLoopTurn();
                if (turn == row.stopsAt) {
                    relay.stopTaking();
                }
                if (turn == row.decidesAt) {
                    reply->answer(LaunchArgumentsReply{row.decision});
                }
                if (turn == row.closesAt) {
                    relay.close();
                }
            }
        });
        const service_library::LogCapture log;
        const auto begun = std::chrono::steady_clock::now();
        const auto answer =
            relay.deliver({"tolvan-client", "--command=installGame", "--gameId=1701", "--gameName=Harbour Lights"},
                          row.takeTimeout, row.patience, 1min, row.outerBound);
        const auto took = std::chrono::steady_clock::now() - begun;
        answered = true;
        mainThread.join();
        EXPECT_EQ(answer.decision.kind, row.kind);
        EXPECT_EQ(answer.reason(), row.reason);
        EXPECT_GE(took, row.atLeast);
        if (!row.logged.empty()) {
            EXPECT_TRUE(log.contains(row.logged)) << testing::PrintToString(log.lines());
        }
    }
}

// A stop while a command is being decided: the answer is what the stopping core decides of it. A
// job stored meanwhile is said to be stored, with the next start going on with it; one the core
// never decided fails once the core is gone (nothing can store it any more); hand-overs the main
// thread has not taken yet, and later ones, are refused.
TEST(TolvanAppTest, AStopWhileACommandIsDecidedAnswersWhatTheStoppingCoreDecides)
{
    struct Row {
        const char* name;
        // The decision the core gives after the stop, if any, before the relay closes.
        std::optional<CommandDecision> late;
        CommandDecision::Kind kind;
        std::string reason;
    };
    const std::vector<Row> rows{
        {"stored", CommandDecision::taken("Tiny Lantern is stored and scheduled to install into /g"),
         CommandDecision::Kind::Taken,
         "Tiny Lantern is stored and scheduled to install into /g; the running client stops now, and its next start "
         "goes on with it"},
        {"not stored", CommandDecision::failed("Tiny Lantern was not scheduled: the running client stops"),
         CommandDecision::Kind::Failed, "Tiny Lantern was not scheduled: the running client stops"},
        {"never decided", std::nullopt, CommandDecision::Kind::Failed,
         "the running client stopped before the command was carried out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LaunchArgumentsRelay relay;
        std::shared_ptr<LaunchArgumentsRelay::PendingReply> taken;
        std::mutex mutex;
        std::condition_variable arrived;
        relay.setTarget(
            [&](const std::vector<std::string>&, const std::shared_ptr<LaunchArgumentsRelay::PendingReply>& reply) {
                ASSERT_TRUE(reply->take());
                const std::lock_guard lock(mutex);
                taken = reply;
                arrived.notify_all();
            });
        LaunchArgumentsReply answer;
        std::thread sender([&relay, &answer] {
            answer = relay.deliver({"tolvan-client", "--command=installGame"}, std::chrono::minutes(1),
                                   std::chrono::minutes(1));
        });
        {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&taken] { return taken != nullptr; });
        }
        relay.stopTaking();
        // Refused from now on: nothing new is decided by a stopping client.
        EXPECT_EQ(relay.deliver({"tolvan-client", "--command=runGame"}).reason(),
                  "the running client is shutting down");
        if (row.late) {
            taken->answer(LaunchArgumentsReply{*row.late});
        }
        relay.close();
        sender.join();
        EXPECT_EQ(answer.decision.kind, row.kind);
        EXPECT_EQ(answer.reason(), row.reason);
    }
}

}  // namespace
}  // namespace tolvan::client_application
