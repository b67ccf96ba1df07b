/*
 * Drives a game launch from start to end with real child processes as the games, and watches what
 * the runner does at each step. A runner case prepares programs in the install folder, makes a
 * runner, hands it a request with a manifest of play tasks, and pumps the link until a log line or
 * the runner's state shows that the step was reached. Marker files beside an executable steer it:
 * a .run file shows that it ran, a .quit file makes it end, and others make it start or become
 * another program. Time is moved by clocks the tests control, so long waits and long plays take no
 * real time. A case without the fixture reads the play timer on one thread while another starts
 * and stops it.
 */
#include "game_tracking/internals/GameRunner.h"

#include "authentication/UserOnlineState.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/LaunchRequest.h"
#include "game_tracking/PlayTimeClock.h"
#include "game_tracking/tests/GameLaunchFixture.h"
#include "game_tracking/tests/LaunchTestPrograms.h"
#include "preferences/PreferencesInterface.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/ProductConfiguration.h"
#include "service_library/LogCapture.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "service_message_interchange/CommServiceInterface.h"
#include "service_message_interchange/CommServiceLauncher.h"
#include "test_support/CloudStorageStandIn.h"
#include "test_support/FileContents.h"
#include "test_support/InProcessCommService.h"
#include "test_support/LocalServiceStandIn.h"
#include "test_support/ManualClock.h"
#include "test_support/ServiceCallsPump.h"
#include "test_support/TemporaryDirectory.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <tolvan_communication_service.pb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::game_tracking::internals {
namespace {

namespace cs = protocols::communication_service;
namespace programs = testing_support;
using programs::aMinute;
using programs::playTask;

// A runner on the real link to the stand-in, its games real children in a temporary install
// folder; the link is pumped on the test thread.
class GameRunnerTest : public programs::GameLaunchFixture {
protected:
    // Ends the games while the runner is still there, then destroys the runner in this destructor,
    // before the manual clock and the base fixture's link and synchronizer that it was built on go
    // away.
    ~GameRunnerTest() override
    {
        quitGames();
        runner.reset();
    }

    // The defaults give the runner the real clock and no separate play clock. A call made while a
    // runner exists would construct the new one before the assignment destroys the old, with
    // makeSynchronizer run ahead of both, so the cases that loop reset the runner at the end of
    // each pass.
    void makeRunner(fundamentals::GameReleaseKey key, fundamentals::OverlaySupport overlay,
                    const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock,
                    const fundamentals::SimpleClock<std::chrono::steady_clock>* playTimeClock = nullptr)
    {
        makeSynchronizer();
        runner = std::make_unique<GameRunner>(
            std::move(key), 77, overlayPath, overlayArguments, true, singleGameMode, launchTimeout, clientService, link,
            *synchronizer, overlay, fundamentals::language::Language("en-US"), devPreferences, clock, playTimeClock);
    }

    // A game of product 1 started by a runner whose play time counts on the clock given, once it
    // runs; the game's path.
    std::filesystem::path startGameOnItsPlayClock(const FileMovedSteadyClock& playClock)
    {
        connect();
        const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
        const auto game = addGame("bin/game");
        makeRunner(key, fundamentals::OverlaySupport::Disabled, fundamentals::stdChronoClock, &playClock);
        const auto action = playTask("bin/game");
        runner->start(request(action, key), false, manifest({action}), fundamentals::nullOpt,
                      product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500, 1000);
        const auto run = programs::awaitGameRun(game);
        if (run.empty()) {
            // The ASSERT macros need a function returning void, so this helper records a failure
            // and returns early. Callers must check HasFailure before they go on.
            ADD_FAILURE() << "the game did not run";
            return game;
        }
        started.push_back(std::stoi(run.at("pid")));
        // The game's own report only proves that the child runs, not that the runner has noticed.
        // Callers move the play clock next, and that move counts as play only if it falls after
        // the start was read.
        EXPECT_TRUE(pumpUntil([&] { return runner->isGameStarted(); }));
        return game;
    }

    // A launcher of product 1 that starts "bin/game" (a play task too) and stays, both seen as the
    // game's processes: the case ends the launcher when it likes.
    struct LauncherThatStays {
        std::filesystem::path launcher;
        std::filesystem::path real;
        int launcherPid = 0;
        int realPid = 0;
    };
    // The .launcher file names the program to start and the .stay file keeps the launcher running
    // afterwards. Both are written before the launch, so the launcher finds them when it starts.
    // The helper returns only once the runner lists both processes, which lets a case end either
    // one and know that the runner had seen it.
    LauncherThatStays startLauncherThatStays()
    {
        connect();
        const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
        LauncherThatStays games{addGame("launcher"), addGame("bin/game")};
        test_support::writeFileContents(games.launcher.string() + ".launcher", games.real.string());
        test_support::writeFileContents(games.launcher.string() + ".stay", "");
        makeRunner(key, fundamentals::OverlaySupport::Disabled);
        const auto launcherTask = playTask("launcher");
        // The request names the launcher alone, but the manifest also lists bin/game, which is
        // what makes the second process a match for a play task.
        runner->start(request(launcherTask, key), false, manifest({launcherTask, playTask("bin/game")}),
                      fundamentals::nullOpt, product_management::ProductConfiguration(fundamentals::ProductId("1")),
                      7500, 1000);
        const auto launcherRun = programs::awaitGameRun(games.launcher);
        const auto realRun = programs::awaitGameRun(games.real);
        if (launcherRun.empty() || realRun.empty()) {
            ADD_FAILURE() << "the launcher or its game did not run";
            return games;
        }
        games.launcherPid = std::stoi(launcherRun.at("pid"));
        games.realPid = std::stoi(realRun.at("pid"));
        started.push_back(games.launcherPid);
        started.push_back(games.realPid);
        // The sorted list is compared whole, and a child need not have the higher pid once the
        // numbers wrap round. A launcher 410 with game 412 expects {410, 412}, and a launcher
        // 32000 with game 30 expects {30, 32000}.
        EXPECT_TRUE(pumpUntil([&] {
            return processIds() == std::vector<int>{std::min(games.launcherPid, games.realPid),
                                                    std::max(games.launcherPid, games.realPid)};
        }));
        return games;
    }

    // The ids of the runner's current game processes, in order.
    std::vector<int> processIds() const
    {
        std::vector<int> pids;
        for (const auto& process : runner->currentGameProcesses()) {
            pids.push_back(static_cast<int>(process.pid().value()));
        }
        // The order in which the runner gives its processes is not relied on; sorting lets callers
        // compare with plain equality.
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    // Declared before the runner because members are destroyed in reverse order, so the clock is
    // still there for a runner thread that reads it.
    test_support::ManualSteadyClock m_manualClock;
    // Null until makeRunner is called, so processIds and the cases may use it only after that.
    std::unique_ptr<GameRunner> runner;
};

// The interval is seen only through the log line. The same product gives 2s with no additional
// path and 8s once its play task carries a registry path, while the generic release gives 10s with
// none.
TEST_F(GameRunnerTest, ChoosesTheCheckIntervalByPlatformAndAdditionalPaths)
{
    connect();
    // A key made from a product id alone belongs to the qov platform, as the 'qov_1' in the log
    // lines of a later case shows.
    const fundamentals::GameReleaseKey qov(fundamentals::ProductId("1"));
    const fundamentals::GameReleaseKey generic(fundamentals::known_platform::Generic, "1");
    struct Row {
        fundamentals::GameReleaseKey key;
        std::vector<offline_products::AdditionalPath> additional;
        std::string line;
    };
    const Row rows[] = {
        {qov, {}, "Selected check interval: 2s. Directories that will be monitored: " + install.string() + "."},
        {qov,
         {offline_products::AdditionalPath(offline_products::AdditionalPathType::Registry, "HKLM\\x", {})},
         "Selected check interval: 8s. Directories that will be monitored: " + install.string() + "."},
        {generic, {}, "Selected check interval: 10s. Directories that will be monitored: " + install.string() + "."},
    };
    const auto game = addGame("game");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const service_library::LogCapture log;
        // Markers of the pass before would mislead this one: a leftover .quit would end the new
        // game as soon as it starts, and a leftover .run would pass for its report. On the first
        // pass neither exists, and removing a missing file is no error.
        std::filesystem::remove(game.string() + ".quit");
        std::filesystem::remove(game.string() + ".run");
        makeRunner(row.key, fundamentals::OverlaySupport::Disabled);
        const auto action = playTask("game", row.additional);
        runner->start(request(action, row.key), false, manifest({action}), fundamentals::nullOpt,
                      product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500, 1000);
        ASSERT_TRUE(pumpUntil([&] { return log.contains(row.line); }));
        ASSERT_FALSE(programs::awaitGameRun(game).empty());
        test_support::writeFileContents(game.string() + ".quit", "");
        ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
        // Being started is not undone by closing: both states hold once the game has ended.
        EXPECT_TRUE(runner->isGameStarted());
        runner.reset();
    }
}

// No .stay file is written here, so the launcher ends by itself after starting the game. The game
// must then be in a session under its own pid, and the launcher's end must not close the launch.
TEST_F(GameRunnerTest, TheRealGameALauncherStartsGetsItsOwnSession)
{
    connect();
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    const auto launcher = addGame("launcher");
    const auto real = addGame("bin/game");
    test_support::writeFileContents(launcher.string() + ".launcher", real.string());
    const service_library::LogCapture log;
    makeRunner(key, fundamentals::OverlaySupport::Disabled);
    const auto launcherTask = playTask("launcher");
    runner->start(request(launcherTask, key), false, manifest({launcherTask, playTask("bin/game")}),
                  fundamentals::nullOpt, product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500,
                  1000);
    const auto launcherRun = programs::awaitGameRun(launcher);
    const auto realRun = programs::awaitGameRun(real);
    ASSERT_FALSE(launcherRun.empty());
    ASSERT_FALSE(realRun.empty());
    const auto launcherPid = static_cast<std::uint32_t>(std::stoul(launcherRun.at("pid")));
    const auto realPid = static_cast<std::uint32_t>(std::stoul(realRun.at("pid")));
    started.push_back(static_cast<int>(realPid));
    // The pid is searched for rather than the whole list compared, since the launcher may have had
    // a session too.
    ASSERT_TRUE(pumpUntil([&] {
        const auto pids = sessionPids();
        return std::find(pids.begin(), pids.end(), realPid) != pids.end();
    }));
    // The launcher may end before or after its own session got going, so a prune from either the
    // pending or the started sessions is accepted.
    ASSERT_TRUE(pumpUntil([&] {
        return log.contains("Pruned PID " + std::to_string(launcherPid) +
                            " from pending game sessions for product "
                            "'qov_1'.") ||
               log.contains("Pruned PID " + std::to_string(launcherPid) +
                            " from started game sessions for product 'qov_1'.");
    }));
    EXPECT_FALSE(runner->isGameClosed());
    test_support::writeFileContents(real.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
}

// The play time counts on a clock of its own where one is given: moved two minutes on while the
// game runs, the session lasts two minutes; the runner's waits keep the real clock.
TEST_F(GameRunnerTest, ThePlayTimeCountsOnItsOwnClock)
{
    test_support::TemporaryDirectory folder;
    const FileMovedSteadyClock playClock((folder / "play-clock").string(), fundamentals::stdChronoClock);
    const auto game = startGameOnItsPlayClock(playClock);
    // A failed assertion inside a helper does not stop the test that called it, so the case stops
    // here itself.
    ASSERT_FALSE(HasFailure());
    // The file holds the seconds by which the clock is moved on, and until it is written the clock
    // runs unmoved. 120 therefore gives two minutes between start and end. It is written before
    // the quit marker, so the end of the game is read after the move. The play is given in whole
    // minutes, which keeps the few real seconds of the run out of the result.
    test_support::writeFileContents((folder / "play-clock").string(), "120\n");
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
    EXPECT_EQ(runner->playDuration(), std::chrono::minutes(2));
}

// The play ends where the watch found the game gone, not where the client takes the session's end:
// the main thread's next turn (or a stop) that a busy machine holds back a minute and more adds no
// play time, however late the session is asked for.
TEST_F(GameRunnerTest, ThePlayEndsWhenTheGameEndsNotWhenTheClientTakesTheSession)
{
    test_support::TemporaryDirectory folder;
    const FileMovedSteadyClock playClock((folder / "play-clock").string(), fundamentals::stdChronoClock);
    const auto game = startGameOnItsPlayClock(playClock);
    ASSERT_FALSE(HasFailure());
    test_support::writeFileContents((folder / "play-clock").string(), "60\n");
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
    // Two minutes pass after the game's end before the session is taken.
    test_support::writeFileContents((folder / "play-clock").string(), "180\n");
    // The start was read at 0 and the end at 60 seconds, which makes one minute. An end read only
    // when the play is asked for would fall at 180 seconds and give three.
    EXPECT_EQ(runner->playDuration(), std::chrono::minutes(1));
    // Asked again to show that reading the play leaves the recorded end where it was.
    EXPECT_EQ(runner->playDuration(), std::chrono::minutes(1));
}

// The play read on one thread while another ends a launch and starts the next (the watch's thread
// beside the main thread's list of running games) is one launch's: never a stop of one paired with
// the start of the next, which reads as a negative play.
TEST(GameSessionTimerTest, APlayReadBesideTheNextLaunchIsOneLaunchsPlay)
{
    test_support::ManualSteadyClock clock;
    GameSessionTimer timer(clock);
    std::atomic<bool> done{false};
    std::thread launches([&] {
        // One launch takes 12 minutes of the clock: start at 0, stop at 2, next start at 12, next
        // stop at 14. A read that paired the stop at 2 with the start at 12 would give minus 10
        // minutes, and one that paired the start at 0 with the stop at 14 would give 14. The many
        // rounds give such a mix many chances to show.
        for (int launch = 0; launch < 20000; ++launch) {
            timer.start();
            clock.advance(std::chrono::minutes(2));
            timer.stop();
            clock.advance(std::chrono::minutes(10));
        }
        done = true;
    });
    // Both begin at 0, so least moves only on a negative play and most only on a positive one.
    std::chrono::minutes least(0);
    std::chrono::minutes most(0);
    while (!done) {
        const auto played = timer.playDuration();
        least = std::min(least, played);
        most = std::max(most, played);
    }
    // A std::thread destroyed while still joinable ends the program, so the thread is joined
    // before the test can return.
    launches.join();
    EXPECT_EQ(least, std::chrono::minutes(0));
    // How the reads fall among the launches is up to the scheduler, so two minutes is an upper
    // bound and not an expected value.
    EXPECT_LE(most, std::chrono::minutes(2));
}

// The launcher starts a helper that lies in the install folder but is not among the manifest's
// play tasks. The runner must count it as a running process, which holds the game open, yet open
// no session for it.
TEST_F(GameRunnerTest, AProcessMatchingNoPlayTaskKeepsTheGameOpenWithoutASession)
{
    connect();
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    const auto launcher = addGame("launcher");
    const auto helper = addGame("tools/helper");
    test_support::writeFileContents(launcher.string() + ".launcher", helper.string());
    makeRunner(key, fundamentals::OverlaySupport::Disabled);
    const auto launcherTask = playTask("launcher");
    runner->start(request(launcherTask, key), false, manifest({launcherTask}), fundamentals::nullOpt,
                  product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500, 1000);
    const auto helperRun = programs::awaitGameRun(helper);
    ASSERT_FALSE(helperRun.empty());
    const auto helperPid = static_cast<int>(std::stoul(helperRun.at("pid")));
    started.push_back(helperPid);
    // What the runner last saw, for a case that fails (the launcher still among them, or none).
    std::string seen;
    ASSERT_TRUE(pumpUntil([&] {
        const auto processes = runner->currentGameProcesses();
        // Rebuilt on each turn of the wait, so a failure message shows the last list and not a
        // pile of all of them.
        seen.clear();
        for (const auto& process : processes) {
            seen += std::to_string(process.pid().value()) + " ";
        }
        return processes.size() == 1 && processes[0].pid().value() == helperPid;
    })) << "the runner's processes: "
        << (seen.empty() ? std::string("none") : seen) << "; the helper " << helperPid;
    EXPECT_FALSE(runner->isGameClosed());
    // Read only after the runner is known to list the helper; before that, a missing session would
    // prove nothing.
    const auto pids = sessionPids();
    EXPECT_EQ(std::count(pids.begin(), pids.end(), static_cast<std::uint32_t>(helperPid)), 0);
    test_support::writeFileContents(helper.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
}

// A launcher still running when the game it started is first seen, and ending only after, leaves
// the game's processes and its session at once, not when the game ends.
TEST_F(GameRunnerTest, ALauncherEndingAfterItsGameWasSeenLeavesTheGamesProcesses)
{
    const service_library::LogCapture log;
    const auto games = startLauncherThatStays();
    ASSERT_FALSE(HasFailure());
    const auto& launcher = games.launcher;
    const auto& real = games.real;
    const int launcherPid = games.launcherPid;
    const int realPid = games.realPid;
    test_support::writeFileContents(launcher.string() + ".quit", "");
    // Only the launcher was told to quit, so the list can shrink to the game alone only if the
    // runner drops the launcher while the game still runs.
    ASSERT_TRUE(pumpUntil([&] { return processIds() == std::vector<int>{realPid}; }))
        << ::testing::PrintToString(processIds());
    // The text stops after "from " so that it fits pending and started sessions alike. The words
    // after the number also keep pid 12 from matching a line about pid 123.
    EXPECT_TRUE(log.contains("Pruned PID " + std::to_string(launcherPid) + " from "));
    EXPECT_FALSE(runner->isGameClosed());
    test_support::writeFileContents(real.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
}

// A process of the game that still runs but is no longer listed (it became a program outside the
// game's folder) stays the game's when a launcher beside it ends: the game is not taken as ended.
TEST_F(GameRunnerTest, AGameProcessNoLongerListedStaysTheGamesWhenItsLauncherEnds)
{
    // Installed beside the install folder and not in it, so that the process leaves the game's
    // folder when it turns into this program.
    const auto outside = programs::installTestGame(root / "elsewhere" / "game");
    const auto games = startLauncherThatStays();
    ASSERT_FALSE(HasFailure());
    const auto& launcher = games.launcher;
    const auto& real = games.real;
    const int realPid = games.realPid;
    test_support::writeFileContents(real.string() + ".become", outside.string());
    const auto outsideRun = programs::awaitGameRun(outside);
    ASSERT_FALSE(outsideRun.empty());
    // An equal pid shows that the running process itself became the other program and did not
    // start it as a child.
    ASSERT_EQ(std::stoi(outsideRun.at("pid")), realPid);
    test_support::writeFileContents(launcher.string() + ".quit", "");
    // The launcher must go from the list while the game's pid stays, although that process now
    // runs from outside the folder. Taking the game's absence from the folder as its end would
    // leave the list empty here.
    ASSERT_TRUE(pumpUntil([&] { return processIds() == std::vector<int>{realPid}; }))
        << ::testing::PrintToString(processIds());
    EXPECT_FALSE(runner->isGameClosed());
    // The process now runs as the outside program, so the marker has to lie beside that one; a
    // marker beside the first path is no longer the one it looks for.
    test_support::writeFileContents(outside.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
}

TEST_F(GameRunnerTest, WithoutTheServiceTheGameStartsAfterThirtySeconds)
{
    // The runner's thread reads the clock until the runner is gone: the fixture's clock outlives it.
    auto& clock = m_manualClock;
    // This case never calls connect, and that is what keeps the runner waiting for the service.
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    const auto game = addGame("game");
    const service_library::LogCapture log;
    makeRunner(key, fundamentals::OverlaySupport::Disabled, clock);
    const auto action = playTask("game");
    runner->start(request(action, key), true, manifest({action}), fundamentals::nullOpt,
                  product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500, 1000);
    // The runner must have begun its wait before the clock moves. Were the 30 seconds added
    // earlier, the wait would start from the later time and, with nothing else moving the clock,
    // never run out.
    ASSERT_TRUE(pumpUntil([&] { return log.contains("Waiting for Client to connect to Communication Service."); }));
    EXPECT_FALSE(std::filesystem::exists(game.string() + ".run"));
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(pumpUntil([&] {
        return log.contains("Failed waiting for the Communication Service, continuing with running the game. The "
                            "features cloud saves and overlay will not be available. The waiting timeout was "
                            "triggered.");
    }));
    EXPECT_FALSE(programs::awaitGameRun(game).empty());
}

// The flags of the request drop from 6 to 4, losing the bit of value 2, only when single game mode
// is on and the push preference is on as well. Single game mode alone still sends 6. The policy
// stays fail on conflict in every row.
TEST_F(GameRunnerTest, TheSyncBeforeTheStartKeepsLocalSavesUnlessSingleGameModeAllowsIt)
{
    connect();
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    const auto game = addGame("game");
    product_management::CloudSavesLocationSet locations;
    locations.insert(product_management::CloudSavesLocation("saves", (root / "saves").string(), QRegularExpression()));
    const product_management::CloudSavesConfiguration cloudSaves(fundamentals::ProductId("1"), locations, true);
    const product_management::ProductConfiguration configuration(fundamentals::ProductId("1"), cloudSaves,
                                                                 fundamentals::nullOpt, fundamentals::nullOpt, {});
    const website_data::ProductAuthorization authorization(fundamentals::ProductId("1"), "client-1", "secret-1",
                                                           std::chrono::system_clock::now());
    struct Row {
        bool singleGame;
        bool push;
        std::uint32_t flags;
    };
    for (const Row row : {Row{false, false, 6}, Row{true, false, 6}, Row{true, true, 4}}) {
        SCOPED_TRACE(std::to_string(row.flags));
        std::filesystem::remove(game.string() + ".quit");
        // Both settings are set before the runner is made, so it finds them in place from its
        // construction on.
        singleGameMode.enabled = row.singleGame;
        devPreferences.pushInSingleGameMode = row.push;
        makeRunner(key, fundamentals::OverlaySupport::Disabled);
        const auto action = playTask("game");
        runner->start(request(action, key), true, manifest({action}), authorization, configuration, 7500, 1000);
        const auto frame = standIn.waitForFrame(1, 51, aMinute);
        ASSERT_TRUE(frame);
        cs::StartStorageSynchronizationRequest sent;
        // The fields are worth checking only after a successful parse, as an unset protobuf field
        // reads as its default value.
        ASSERT_TRUE(sent.ParseFromString(frame->content));
        EXPECT_EQ(sent.modifier_flags(), row.flags);
        EXPECT_EQ(sent.policy(), cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(game.string() + ".run"); }));
        // Cleared once seen, so the next pass cannot take this run for its own.
        std::filesystem::remove(game.string() + ".run");
        test_support::writeFileContents(game.string() + ".quit", "");
        ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
        runner.reset();
    }
}

TEST_F(GameRunnerTest, ProgressIsShownAsZeroWhenTheSyncSaysNothingAndTheResultIsAnnounced)
{
    connect();
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    const auto game = addGame("game");
    test_support::writeFileContents(root / "saves" / "a.sav", "a");
    product_management::CloudSavesLocationSet locations;
    locations.insert(product_management::CloudSavesLocation("saves", (root / "saves").string(), QRegularExpression()));
    const product_management::ProductConfiguration configuration(
        fundamentals::ProductId("1"),
        product_management::CloudSavesConfiguration(fundamentals::ProductId("1"), locations, true),
        fundamentals::nullOpt, fundamentals::nullOpt, {});
    const website_data::ProductAuthorization authorization(fundamentals::ProductId("1"), "client-1", "secret-1",
                                                           std::chrono::system_clock::now());
    makeRunner(key, fundamentals::OverlaySupport::Disabled);
    // The slots are connected without a context object, so Qt calls them directly on whichever
    // thread emits the signal. That need not be the test thread, and the two lists are therefore
    // shared under this mutex.
    std::mutex mutex;
    std::vector<unsigned int> progress;
    std::vector<std::pair<std::string, bool>> results;
    QObject::connect(runner.get(), &GameRunner::cloudSyncProgressUpdate,
                     [&](const fundamentals::ProductId& product, unsigned int percent) {
                         EXPECT_EQ(product.str(), "1");
                         const std::lock_guard lock(mutex);
                         progress.push_back(percent);
                     });
    QObject::connect(runner.get(), &GameRunner::sendCloudStorageSyncResultNotification,
                     [&](const fundamentals::ProductId&, const std::string& name, bool success) {
                         const std::lock_guard lock(mutex);
                         results.emplace_back(name, success);
                     });
    // Returns a copy made under the lock, so the caller can look through it while further reports
    // come in.
    const auto progressOf = [&] {
        const std::lock_guard lock(mutex);
        return progress;
    };
    // Holding the syncs before the launch keeps the synchronizer from reporting, so the first
    // value to arrive is the runner's own 0. Held any later, a quick sync could report first.
    storage.holdSyncsBeforeStart();
    const auto action = playTask("game");
    runner->start(request(action, key), true, manifest({action}), authorization, configuration, 7500, 1000);
    ASSERT_TRUE(pumpUntil([&] { return !progressOf().empty(); }));
    EXPECT_EQ(progressOf(), std::vector<unsigned int>{0});
    storage.releaseSyncs();
    // The game runs only after the sync before its start, so its .run file tells that the progress
    // of that sync is complete.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(game.string() + ".run"); }));
    // After the delay's 0 the synchroniser's own reports follow; on a busy machine its first one
    // may be 0 as well, so the sequence is checked to rise to 100 rather than to hold one 0.
    const auto before = progressOf();
    EXPECT_EQ(before.front(), 0U);
    EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
    EXPECT_EQ(before.back(), 100U);

    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
    // Called once the game is closed; the sync after the game is asked for here by the test and
    // then awaited through hasCloudSyncFinished.
    runner->scheduleCloudSavesSyncAfterGameEnd();
    ASSERT_TRUE(pumpUntil([&] { return runner->hasCloudSyncFinished(); }));
    const std::lock_guard lock(mutex);
    // Two syncs have run by now, one before the start and one after the end, yet exactly one
    // result is expected. A second announcement would fail the comparison just as a missing one
    // would.
    EXPECT_EQ(results, (std::vector<std::pair<std::string, bool>>{{"Tolvan Quest", true}}));
}

TEST_F(GameRunnerTest, AFailedLaunchEndsTheWatchAtOnce)
{
    connect();
    const fundamentals::GameReleaseKey key(fundamentals::ProductId("1"));
    // No game is installed in this case, so the folder is made by hand. The launch then fails for
    // the missing executable and not for a missing folder.
    std::filesystem::create_directories(install);
    const service_library::LogCapture log;
    makeRunner(key, fundamentals::OverlaySupport::Disabled);
    const auto action = playTask("missing");
    runner->start(request(action, key), false, manifest({action}), fundamentals::nullOpt,
                  product_management::ProductConfiguration(fundamentals::ProductId("1")), 7500, 1000);
    ASSERT_TRUE(pumpUntil([&] { return runner->isGameClosed(); }));
    // Started holds here although no process ever ran, so it means that the launch step is over
    // and is no proof that a game ran. The empty process list and the play of 0 minutes tell the
    // two apart.
    EXPECT_TRUE(runner->isGameStarted());
    EXPECT_TRUE(runner->areCurrentGameProcessesEmpty());
    EXPECT_EQ(runner->playDuration(), std::chrono::minutes(0));
    EXPECT_TRUE(log.contains("Failed launching game. The game's executable was not found: "));
}

}  // namespace
}  // namespace tolvan::game_tracking::internals
