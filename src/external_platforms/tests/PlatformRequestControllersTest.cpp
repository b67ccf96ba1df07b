/*
 * Drives the controllers for installing, launching and closing platform clients against test
 * plug-ins that record the requests they receive. A request that cannot run yet is postponed, by
 * the installation controller until the login succeeds and by the launch controller until the
 * plug-in has started, and is then published again as an action instead of being carried out
 * directly. The recorder only collects these actions, so a case has to execute them on the
 * controller itself to see the request leave. To prove that something was not sent, the cases send
 * a later request on the same connection and wait for that one.
 */
#include "external_platforms/internals/GameLaunchController.h"
#include "external_platforms/internals/InstallationController.h"
#include "external_platforms/internals/PlatformClientKillerController.h"

#include "communication/Actions.h"
#include "error_handling/TracedError.h"
#include "external_platform_actions/AuthenticationActions.h"
#include "external_platform_actions/GameSettingsActions.h"
#include "external_platform_actions/InstallationActions.h"
#include "external_platform_actions/PlatformControllerActions.h"
#include "external_platforms/LoginStepActions.h"
#include "external_platforms/internals/Platforms.h"
#include "external_platforms/tests/RunningTestPlugin.h"
#include "external_platforms/tests/TestPlatform.h"
#include "preferences/Preferences.h"
#include "scheduling/ActionThread.h"
#include "service_library/LogCapture.h"
#include "test_support/LoggedLines.h"
#include "test_support/RecordedActions.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::external_platforms::internals {
namespace {

using external_platforms_fundamentals::Feature;
using external_platforms_fundamentals::PluginId;
using fundamentals::GameReleaseKey;
using fundamentals::SupportedPlatform;
using service_library::Logger;
using testing_support::deliverPublished;
using testing_support::loginRule;
using testing_support::RunningTestPlugin;

// Builds the exact line a plug-in receives. Doubled braces are literal ones for fmt, so
// ("launch_game", "3") gives {"jsonrpc":"2.0","method":"launch_game","params":{"game_id":"3"}}.
// The values are inserted without JSON escaping, so pass plain ids only.
std::string requestLine(const std::string& method, const std::string& gameId)
{
    return fmt::format(R"({{"jsonrpc":"2.0","method":"{}","params":{{"game_id":"{}"}}}})", method, gameId);
}

class PlatformRequestControllersTest : public testing::Test {
protected:
    ~PlatformRequestControllersTest() override
    {
        // The waiting queues belong to the process: the next case starts with none.
        installation.visit(communication::QovLogoutUserAction());
    }

    // Registers the plug-in under the uid "g1" whatever its platform; the ids still differ because
    // the platform is part of them.
    void addPlatform(RunningTestPlugin& plugin)
    {
        registry.addPlatform(PluginId(plugin.proxy().platform(), "g1"), plugin.shared());
    }

    const SupportedPlatform steamPlatform{"steam"};
    // The thread and the registry must stay above the three controllers: these are constructed
    // from them, and members are destroyed in reverse order, so the controllers go first.
    scheduling::ActionThread thread{"PlatformsThread"};
    Platforms registry;
    InstallationController installation{thread, registry};
    GameLaunchController launch{thread, registry};
    PlatformClientKillerController killer{thread, registry};
    test_support::RecordedActions published;
    service_library::LogCapture log;
};

TEST_F(PlatformRequestControllersTest, AnInstallationForALoggedOutPlatformWaitsForTheLoginAndThenRunsWhole)
{
    // The login rule leaves this plug-in logged out until logIn() is called, while both features
    // are present, so the missing login is the one thing that holds the requests back.
    RunningTestPlugin steam("steam", Feature::InstallGame | Feature::UninstallGame, {loginRule});
    addPlatform(steam);
    std::vector<std::string> heard;
    // Notes how many install requests the plug-in had received when the signal was raised; a count
    // of 0 shows that the start is announced before the request arrives.
    QObject::connect(&installation, &InstallationController::gameInstallationStarted, [&](const GameReleaseKey& key) {
        heard.push_back(fmt::format("{} with {} install requests sent", key, steam.received("install_game").size()));
    });

    // Both requests are kept waiting, but only the installation asks for a login. The
    // uninstallation waits without one, which is why exactly one InitAuthenticationAction is
    // expected below.
    installation.visit(ExternalStartInstallationFlowAction(GameReleaseKey(steamPlatform, "1")));
    installation.visit(ExternalUninstallGameAction(GameReleaseKey(steamPlatform, "2")));
    deliverPublished(thread);
    // A postponed installation must not be announced as started.
    EXPECT_TRUE(heard.empty());
    const auto logins = published.of<InitAuthenticationAction>();
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins[0]->platform(), steamPlatform);
    EXPECT_FALSE(logins[0]->silentLogin());
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Platform 'steam' isn't authenticated. Action 'start installation' won't be "
                                       "performed. Starting platform authentication."));
    EXPECT_TRUE(log.contains("Action 'uninstallation game' won't be performed. Won't start platform authentication."));

    // The plug-in has to be logged in before the success action is handed over, so that the
    // released actions find an authenticated platform when they are executed.
    ASSERT_TRUE(steam.logIn());
    installation.visit(ShowLoginSuccessAction(steamPlatform));
    deliverPublished(thread);
    // The waiting requests come back as published actions of their original types, one each.
    const auto installs = published.of<ExternalStartInstallationFlowAction>();
    const auto uninstalls = published.of<ExternalUninstallGameAction>();
    ASSERT_EQ(installs.size(), 1U);
    ASSERT_EQ(uninstalls.size(), 1U);
    // Executing the actions leads them back into the controller's visit methods, this time with
    // the login in place.
    installs[0]->execute(installation);
    uninstalls[0]->execute(installation);
    // The requests travel in order on one connection: the second's arrival shows the first's.
    ASSERT_TRUE(steam.waitForReceived("uninstall_game"));
    // One entry only: the uninstallation raises nothing on gameInstallationStarted.
    EXPECT_EQ(heard, std::vector<std::string>{"steam_1 with 0 install requests sent"});
    EXPECT_EQ(steam.received("install_game"), std::vector<std::string>{requestLine("install_game", "1")});
    EXPECT_EQ(steam.received("uninstall_game"), std::vector<std::string>{requestLine("uninstall_game", "2")});
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Starting game (steam_1) installation for platform steam."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Starting game (steam_2) uinnstallation for platform steam."));
}

TEST_F(PlatformRequestControllersTest, AFeatureThePlatformLacksIsLoggedAndNothingIsAsked)
{
    // Neither install feature is offered here. ShutdownPlatformClient is included because the case
    // later needs a request this plug-in does accept.
    RunningTestPlugin steam("steam", Feature::LaunchGame | Feature::ShutdownPlatformClient, {});
    addPlatform(steam);
    installation.visit(ExternalStartInstallationFlowAction(GameReleaseKey(steamPlatform, "1")));
    installation.visit(ExternalUninstallGameAction(GameReleaseKey(steamPlatform, "2")));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Feature 'InstallGame' is not available for 'steam' platform."));
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityWarning,
                                       "Feature 'UninstallGame' is not available for 'steam' platform."));

    // The reverse setup: epic can install but can neither launch a game nor close its client.
    RunningTestPlugin epic("epic", Feature::InstallGame, {});
    addPlatform(epic);
    launch.visit(ExternalLaunchGameAction(GameReleaseKey(SupportedPlatform("epic"), "7")));
    // A refused launch is logged as information, while the refused installation requests above are
    // warnings.
    EXPECT_TRUE(test_support::loggedAt(log, Logger::PriorityInformation,
                                       "Platform 'epic' does not support feature 'LaunchGame'."));
    killer.onGameClosed(GameReleaseKey(SupportedPlatform("epic"), "7"), {});

    // What the plug-ins were sent ends with a request made after the refusals.
    steam.proxy().platformClientKiller().shutdown();
    // Epic supports this installation, so its arrival closes the list: a launch_game sent earlier
    // would already be there.
    epic.proxy().gameInstaller().install(GameReleaseKey(SupportedPlatform("epic"), "8"));
    ASSERT_TRUE(steam.waitForReceived("shutdown_platform_client"));
    ASSERT_TRUE(epic.waitForReceived("install_game"));
    EXPECT_TRUE(steam.received("install_game").empty());
    EXPECT_TRUE(steam.received("uninstall_game").empty());
    EXPECT_TRUE(epic.received("launch_game").empty());
    // An empty recorder shows that a missing feature leads to no login request and to no action
    // that is published again.
    deliverPublished(thread);
    EXPECT_EQ(published.size(), 0U);
}

TEST_F(PlatformRequestControllersTest, PlayPressedWhileThePluginStartsLaunchesOnceItHasStartedSilently)
{
    std::vector<std::string> heard;
    QObject::connect(&launch, &GameLaunchController::gameLaunchStarted,
                     [&](const GameReleaseKey& key) { heard.push_back(key.str()); });
    // No steam plug-in is registered yet, so the first request is put in the start queue. The
    // second is for the same game, matches the queued one and is dropped, which is why one action
    // and not two is published later.
    launch.visit(ExternalLaunchGameAction(GameReleaseKey(steamPlatform, "3")));
    launch.visit(ExternalLaunchGameAction(GameReleaseKey(steamPlatform, "3")));
    EXPECT_TRUE(test_support::loggedAt(
        log, Logger::PriorityWarning,
        "Action/method 'ExternalLaunchGameAction' won't be performed as platform 'steam' is missing."));
    EXPECT_TRUE(log.contains(
        "Found matching postponed 'Game launch' action in the platform start queue. Discarding this one."));
    EXPECT_TRUE(heard.empty());

    // The plug-in is up but not logged in: a launch needs no login.
    RunningTestPlugin steam("steam", Feature::LaunchGame, {});
    addPlatform(steam);
    // The second argument tells whether the start was silent. With true the queue is published,
    // with false it is discarded, as the next case shows.
    launch.platformStarted(steam.proxy(), true);
    EXPECT_TRUE(
        log.contains("Platform 'steam' started (silent=true). Published 1 and discarded 0 postponed action(s)."));
    deliverPublished(thread);
    const auto launches = published.of<ExternalLaunchGameAction>();
    ASSERT_EQ(launches.size(), 1U);
    // Publishing the waiting action is not a launch yet; gameLaunchStarted is raised once the
    // action has been executed on the controller.
    EXPECT_TRUE(heard.empty());
    launches[0]->execute(launch);
    ASSERT_TRUE(steam.waitForReceived("launch_game"));
    EXPECT_EQ(heard, std::vector<std::string>{"steam_3"});
    EXPECT_EQ(steam.received("launch_game"), std::vector<std::string>{requestLine("launch_game", "3")});

    // Started again, nothing waits any more.
    launch.platformStarted(steam.proxy(), true);
    deliverPublished(thread);
    // The recorder keeps what it has collected, so a count that stays at 1 means the second start
    // published nothing new.
    EXPECT_EQ(published.of<ExternalLaunchGameAction>().size(), 1U);
}

TEST_F(PlatformRequestControllersTest, AStartTheUserAskedForDiscardsTheWaitingLaunch)
{
    // Queued because steam is not registered at this point.
    launch.visit(ExternalLaunchGameAction(GameReleaseKey(steamPlatform, "3")));
    RunningTestPlugin steam("steam", Feature::LaunchGame | Feature::ShutdownPlatformClient, {});
    addPlatform(steam);
    launch.platformStarted(steam.proxy(), false);
    EXPECT_TRUE(
        log.contains("Platform 'steam' started (silent=false). Published 0 and discarded 1 postponed action(s)."));
    // A silent start would publish whatever still waits. It finds nothing, so the earlier start
    // removed the launch for good and did not merely pass over it.
    launch.platformStarted(steam.proxy(), true);
    deliverPublished(thread);
    EXPECT_TRUE(published.of<ExternalLaunchGameAction>().empty());
    // Sent last, so that a launch_game before it would have arrived by the time this one does.
    steam.proxy().platformClientKiller().shutdown();
    ASSERT_TRUE(steam.waitForReceived("shutdown_platform_client"));
    EXPECT_TRUE(steam.received("launch_game").empty());
}

TEST_F(PlatformRequestControllersTest, TheOtherStoresClientIsClosedAfterPlayOnlyWhenTheSettingAsks)
{
    RunningTestPlugin steam("steam", Feature::LaunchGame | Feature::ShutdownPlatformClient, {});
    addPlatform(steam);
    // A value of the preference and whether steam's client must be closed under it.
    struct Case {
        const char* setting;
        bool closes;
    };
    // Both counters are running totals, since received() returns the requests of the whole case
    // and not those of one row.
    std::size_t shutdowns = 0;
    std::size_t markers = 0;
    // Only an explicit true for the platform of the closed game closes its client. A false, a
    // null, a missing key or a true for another platform does not. The expected total over the six
    // rows is therefore 1, 1, 1, 1, 1, 2.
    for (const Case& row : {Case{R"({"steam":true})", true}, Case{R"({"steam":false})", false}, Case{"{}", false},
                            Case{R"({"epic":true})", false}, Case{R"({"steam":null})", false},
                            Case{R"({"steam":true,"epic":false})", true}}) {
        SCOPED_TRACE(row.setting);
        preferences::Preferences::Instance().setCloseExternalClientAfterGameIsQuit(row.setting);
        // The second argument names another steam game, and the shutdown still goes out when the
        // setting asks for it.
        killer.onGameClosed(GameReleaseKey(steamPlatform, "3"), {GameReleaseKey(steamPlatform, "4")});
        shutdowns += row.closes ? 1 : 0;
        // A request after the slot: once it arrived, so has any shutdown before it.
        steam.proxy().gameLauncher().launch(GameReleaseKey(steamPlatform, "marker"));
        // Waits for the marker of this very row: row three waits for the third launch_game.
        // Waiting for just one would be satisfied at once by an earlier row's marker.
        ASSERT_TRUE(steam.waitForReceived("launch_game", ++markers));
        EXPECT_EQ(steam.received("shutdown_platform_client").size(), shutdowns);
    }
    // Two shutdowns have arrived by now, so front() has an element to return. The request carries
    // an empty params object because it is not about a single game.
    EXPECT_EQ(steam.received("shutdown_platform_client").front(),
              R"({"jsonrpc":"2.0","method":"shutdown_platform_client","params":{}})");

    // Asked for a platform whose plug-in is not running: only logged.
    preferences::Preferences::Instance().setCloseExternalClientAfterGameIsQuit(R"({"epic":true})");
    killer.onGameClosed(GameReleaseKey(SupportedPlatform("epic"), "1"), {});
    EXPECT_TRUE(test_support::loggedAt(
        log, Logger::PriorityWarning,
        "Action/method 'closed platform on game close' won't be performed as platform 'epic' is missing."));
    // Preferences are shared by the whole process, so the setting is put back to an empty object
    // for the cases that follow.
    preferences::Preferences::Instance().setCloseExternalClientAfterGameIsQuit("{}");
}

// A launcher whose plug-in call fails.
class FailingLauncher : public external_platforms_fundamentals::GameLauncher {
public:
    // Throws from inside the plug-in call, after the controller has already found the platform and
    // its feature.
    void launch(const GameReleaseKey&) override { throw error_handling::TracedError("the plug-in is gone"); }
    void onLogIn(const std::string&) override {}
    void onLogOut() override {}
};

// Offers LaunchGame so that the controller does not stop at its feature check and really reaches
// the failing launcher.
class FailingLaunchPlatform : public testing_support::TestPlatform {
public:
    FailingLaunchPlatform() : TestPlatform("epic") { addFeature(Feature::LaunchGame); }
    external_platforms_fundamentals::GameLauncher& gameLauncher() override { return failing; }
    FailingLauncher failing;
};

TEST_F(PlatformRequestControllersTest, APluginCallThatThrowsLeavesTheControllerAndTheNextRequestRuns)
{
    auto epic = std::make_shared<FailingLaunchPlatform>();
    // Registered directly because addPlatform() of the fixture takes a RunningTestPlugin, which
    // this platform is not.
    registry.addPlatform(PluginId(SupportedPlatform("epic"), "g"), epic);
    RunningTestPlugin steam("steam", Feature::LaunchGame, {});
    addPlatform(steam);
    std::vector<std::string> heard;
    QObject::connect(&launch, &GameLaunchController::gameLaunchStarted,
                     [&](const GameReleaseKey& key) { heard.push_back(key.str()); });

    // Not caught here: the caller of the controllers logs it and goes on with the next action.
    EXPECT_THROW(launch.visit(ExternalLaunchGameAction(GameReleaseKey(SupportedPlatform("epic"), "1"))),
                 error_handling::TracedError);
    // The same controller takes a request for another platform right after the exception, so the
    // throw must not leave it locked or half way through a launch.
    launch.visit(ExternalLaunchGameAction(GameReleaseKey(steamPlatform, "2")));
    ASSERT_TRUE(steam.waitForReceived("launch_game"));
    // The failed launch is in the list too: the signal is raised before the launcher is called, so
    // hearing it does not mean that the plug-in took the request.
    EXPECT_EQ(heard, (std::vector<std::string>{"epic_1", "steam_2"}));
}

}  // namespace
}  // namespace tolvan::external_platforms::internals
