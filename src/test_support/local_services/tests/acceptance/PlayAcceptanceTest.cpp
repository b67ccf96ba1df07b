// The sample game played through the running client against the local services: its session, its
// cloud save, the events and problem reports, each through the real programs.
#include "test_support/FileContents.h"
#include "test_support/local_services/tests/acceptance/RunRoot.h"
#include "test_support/local_services/tests/acceptance/StopBound.h"

#include "test_support/ForeignDatabaseLock.h"
#include "test_support/local_services/SampleCatalogue.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::test_support::run_acceptance {
namespace {

namespace fs = std::filesystem;

const std::string playSessionRecords = "session 1701 ";
const std::string playSaveStored =
    std::string("cloud stored ") + local_services::sampleGameClientId + "/saves/slot-1.sav ";

std::string playRead(const fs::path& file)
{
    return readFileContents(file);
}

// How a test ends the game.
enum class GameEnd { Quit, Crash, Killed };

class PlayAcceptanceTest : public testing::Test {
protected:
    // The services (with their extra options) and a signed-in interactive client that installed the
    // sample game; skips the test when this build of the client has no interactive client.
    void installSampleGame(RunRoot& root, const std::vector<std::string>& serviceOptions = {},
                           bool problemReportsDisallowed = false)
    {
        ASSERT_TRUE(root.startServices(serviceOptions)) << "the local services did not start";
        ASSERT_EQ(root.signIn(), 0);
        if (problemReportsDisallowed) {
            disallowProblemReports(root);
        }
        startClient(root);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(root.handInstall(root.gamesFolder()), 0);
        const std::string end = root.waitForJobEnd();
        ASSERT_NE(end.find("state: Completed"), std::string::npos) << end;
    }

    void startClient(RunRoot& root) { ASSERT_EQ(root.startInteractiveClient(), ""); }

    // The user's own settings file with one switch set as the settings page leaves it; the client
    // is not running.
    static void storeUserSwitch(RunRoot& root, const std::string& key, bool value)
    {
        const fs::path file = root.home() / ".local/share/Qovcorp/Tolvan/Configuration/config.json";
        Poco::JSON::Object::Ptr settings = new Poco::JSON::Object;
        if (const std::string text = playRead(file); !text.empty()) {
            settings = Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
        }
        settings->set(key, value);
        fs::create_directories(file.parent_path());
        std::ofstream stream(file, std::ios::trunc);
        Poco::JSON::Stringifier::stringify(*settings, stream);
    }

    static void disallowProblemReports(RunRoot& root) { storeUserSwitch(root, "disallowProblemReports", true); }

    // Waits until the file is gone (the game removes its "running" file as it ends).
    static bool waitGone(const fs::path& file)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (fs::exists(file) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return !fs::exists(file);
    }

    static fs::path gameData(const RunRoot& root) { return root.home() / ".local/share/Harbour Lights"; }
    static fs::path save(const RunRoot& root) { return gameData(root) / "saves/slot-1.sav"; }

    // Hands the game's launch to the running client and waits until the client tracks its process
    // and the game runs; the game's process id, 0 when it did not get there.
    int launchGame(RunRoot& root)
    {
        const std::size_t from = root.logLineCount();
        std::filesystem::remove(gameData(root) / "control/running");
        EXPECT_EQ(root.runClient({"--command=runGame", "--gameId=1701"}), 0);
        const std::string tracking = "Tracking game session for 'Harbour Lights' (qov_1701) under PID ";
        if (!root.waitForLog(tracking, from)) {
            ADD_FAILURE() << "the client did not track the game";
            return 0;
        }
        std::istringstream lines(root.logText());
        std::size_t number = 0;
        int pid = 0;
        for (std::string line; std::getline(lines, line); ++number) {
            if (number >= from && line.find(tracking) != std::string::npos) {
                pid = std::stoi(line.substr(line.find(tracking) + tracking.size()));
            }
        }
        EXPECT_TRUE(waitUntilExists(gameData(root) / "control/running"));
        return pid;
    }

    // The sample game installed (as installSampleGame does) and launched: its process id, 0 when the
    // test cannot go on (skipped, or a failure already reported).
    int installAndLaunch(RunRoot& root, const std::vector<std::string>& serviceOptions = {},
                         bool problemReportsDisallowed = false)
    {
        installSampleGame(root, serviceOptions, problemReportsDisallowed);
        if (IsSkipped() || HasFatalFailure()) {
            return 0;
        }
        return launchGame(root);
    }

    static void endGame(const RunRoot& root, GameEnd end, int pid)
    {
        const fs::path control = gameData(root) / "control";
        if (end == GameEnd::Killed) {
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
        } else {
            std::ofstream(control / (end == GameEnd::Quit ? "quit" : "crash")) << "";
        }
    }

    // Ends the game and waits until the client has closed its session (after the cloud sync that
    // follows a game).
    static void endGameAndWaitForClose(RunRoot& root, GameEnd end, int pid)
    {
        const std::size_t from = root.logLineCount();
        endGame(root, end, pid);
        EXPECT_TRUE(root.waitForLog("The game 'qov_1701' is closed.", from)) << "the session did not end";
    }

    static void shutDown(RunRoot& root)
    {
        ASSERT_EQ(root.runClient({"--command=shutdown"}), 0);
        EXPECT_EQ(root.interactiveClient()->wait(), 0);
    }

    // The older build installed while the services list no newer one, then the services started
    // again (with their extra options) publishing the newer build, and the client started again:
    // an update is there to be made.
    void installTheOlderBuildAndPublishTheNewer(RunRoot& root, const std::vector<std::string>& serviceOptions = {})
    {
        installSampleGame(root, {"--newest-build=" + std::to_string(local_services::sampleOlderBuildId)});
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        shutDown(root);
        // The update of these cases is the one they hand over: the client's first periodic check of
        // its games (a quarter of a minute after the start, sooner or later than the hand-over as
        // the machine is fast) would otherwise schedule its own automatic update of the newer build.
        storeUserSwitch(root, "featureAutoUpdateGames", false);
        root.stopServices();
        ASSERT_TRUE(root.startServices(serviceOptions)) << "the local services did not start again";
        ASSERT_EQ(root.signIn(), 0);
        m_newerBuildStart = root.logLineCount();
        startClient(root);
    }

    // Where the client's log stood when installTheOlderBuildAndPublishTheNewer started it again.
    std::size_t m_newerBuildStart = 0;

    static fs::path gameFolder(const RunRoot& root) { return root.gamesFolder() / local_services::sampleGameName; }

    // The bytes of the files that the newer build changes.
    static std::map<std::string, std::string> patchedFiles(const RunRoot& root)
    {
        std::map<std::string, std::string> files;
        for (const char* path : {"bin/harbour-lights", "data/levels.pak"}) {
            files[path] = playRead(gameFolder(root) / path);
        }
        return files;
    }

    // A second start's command for the game and what the running client answered on its output.
    static RunRoot::ClientRun hand(RunRoot& root, const std::string& command)
    {
        return root.runClientCapturing(
            {"--command=" + command, "--gameId=1701", std::string("--gameName=") + local_services::sampleGameName});
    }
};

TEST_F(PlayAcceptanceTest, AMinutePlayedIsUploadedOnceAndTheSaveReachesTheCloudStorage)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    // The play itself: the client counts whole minutes and stores no shorter session. The game runs
    // (its session has started): the client's play time clock is moved a minute on.
    root.movePlayClock(std::chrono::minutes(1));
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    const auto sessions = root.waitForServedRecords(playSessionRecords, 1);
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_TRUE(sessions.front().starts_with(playSessionRecords + "1 ")) << sessions.front();
    EXPECT_FALSE(root.waitForServedRecords(playSaveStored, 1).empty());
    shutDown(root);

    // The next start uploads nothing again.
    startClient(root);
    shutDown(root);
    EXPECT_EQ(root.servedRecords(playSessionRecords).size(), 1U);
}

// The client killed while a game runs, two minutes into its session (as the lost display ends it,
// at once): the play so far was on disk, and the next start uploads those minutes once.
TEST_F(PlayAcceptanceTest, AClientKilledWhileAGameRunsHasItsMinutesUploadedOnceByTheNextStart)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    root.movePlayClock(std::chrono::minutes(2));
    const fs::path kept = root.mainDatabase().parent_path() / "pending-game-sessions.txt";
    const auto recorded = [&kept] {
        std::ifstream file(kept, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.find("\t2\t") != std::string::npos && text.find("qov_1701") != std::string::npos;
    };
    for (int wait = 0; wait < 600 && !recorded(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(recorded()) << "the play so far was not kept on disk";
    root.interactiveClient()->kill(SIGKILL);
    EXPECT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);
    endGame(root, GameEnd::Killed, pid);

    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    const auto sessions = root.waitForServedRecords(playSessionRecords, 1);
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_TRUE(sessions.front().starts_with(playSessionRecords + "2 ")) << sessions.front();
    shutDown(root);

    // Counted once: the start after it uploads nothing again.
    startClient(root);
    shutDown(root);
    EXPECT_EQ(root.servedRecords(playSessionRecords).size(), 1U);
}

// The minutes of a served play session record ("session 1701 <minutes> <date>"); -1 when it holds
// none.
std::int64_t servedSessionMinutes(const std::string& record)
{
    std::istringstream fields(record.substr(std::min(record.size(), playSessionRecords.size())));
    std::int64_t minutes = -1;
    fields >> minutes;
    return fields ? minutes : -1;
}

// The whole minutes a play may be stored as, from what the test saw of it: its shortest and its
// longest span.
struct PlayMinutes {
    std::chrono::minutes least;
    std::chrono::minutes most;

    bool holds(std::int64_t minutes) const { return minutes >= least.count() && minutes <= most.count(); }
    std::string describe() const
    {
        return std::to_string(least.count()) + " to " + std::to_string(most.count()) + " whole minute(s)";
    }
};

// A minute played while another program (the sqlite3 shell) holds the main database's write lock
// as the game quits, and the client stopped at once: the stop ends within 5 s although the
// session's store waits for the lock, and the session is not lost: the next start, once the other
// program has gone, stores it and it reaches the backend once.
// The other program's lock as a database browser's write (BEGIN IMMEDIATE: the client still reads)
// or its exclusive transaction (no reader either); the stop as soon as the game has ended, or once
// the main thread waits in its store of the save's synchronisation; by a termination signal or by
// a second start's shutdown command (which the main thread, waiting, cannot take itself).
enum class PlayStopMoment { GameEnded, SyncResultStore };
enum class PlayStopBy { Signal, ShutdownCommand };
struct PlayBesideLock {
    ForeignDatabaseLock::Kind lock;
    PlayStopMoment moment;
    PlayStopBy stop;
    const char* name;
};

class PlayBesideLockTest : public PlayAcceptanceTest, public testing::WithParamInterface<PlayBesideLock> {};

TEST_P(PlayBesideLockTest, AStopBesideAnotherProgramsLockEndsWithinItsBoundAndTheNextStartStoresThePlay)
{
    RunRoot root;
    installSampleGame(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const auto launched = std::chrono::steady_clock::now();
    const int pid = launchGame(root);
    ASSERT_NE(pid, 0);
    const auto running = std::chrono::steady_clock::now();
    const std::string minutesPlayed = "SELECT minutesInGame FROM GameTimes WHERE releaseKey = 'qov_1701'";
    const std::int64_t minutesBefore = queryNumber(root.mainDatabase(), minutesPlayed).value_or(0);
    root.movePlayClock(std::chrono::minutes(1));
    auto lock = std::make_unique<ForeignDatabaseLock>(root.mainDatabase().string(), GetParam().lock);
    ASSERT_TRUE(lock->holds());
    const std::size_t from = root.logLineCount();
    const auto quit = std::chrono::steady_clock::now();
    endGame(root, GameEnd::Quit, pid);
    ASSERT_TRUE(waitGone(gameData(root) / "control/running")) << "the game did not end";
    ASSERT_TRUE(root.waitForOutput("Harbour Lights ended (exit status 0)\n")) << root.logText();
    // The play as the test saw it, the minute the clock moved added: from the game seen running to
    // the quit at least, from the launch handed over to the end said at most. A starved machine may
    // stretch it past a minute of its own; the session holds the whole minutes of that span.
    const PlayMinutes played{std::chrono::duration_cast<std::chrono::minutes>(quit - running + std::chrono::minutes(1)),
                             std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() -
                                                                              launched + std::chrono::minutes(1))};
    if (GetParam().moment == PlayStopMoment::SyncResultStore) {
        // Logged on the main thread right before the store that waits for the other program.
        ASSERT_TRUE(root.waitForLog("Saving last success timestamp", from)) << root.logText();
    }

    // From the moment the client had the request: the second start's own start-up is not its.
    StopWatch stopWatch(root);
    if (GetParam().stop == PlayStopBy::Signal) {
        root.interactiveClient()->kill(SIGTERM);
    } else {
        const RunRoot::ShutdownAsked shutdown = root.shutdownByCommand();
        EXPECT_EQ(shutdown.status, 0) << root.logText();
        EXPECT_TRUE(shutdown.taken.has_value()) << root.logText();
        stopWatch.asked = shutdown.taken.value_or(stopWatch.asked);
    }
    EXPECT_EQ(root.interactiveClient()->wait(), 0);
    // The bound a stop keeps whatever another program holds, told from the client's own account of
    // its steps.
    stopWatch.expectWithinBound();
    ASSERT_TRUE(lock->holds());
    lock->release();
    lock.reset();

    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(root.waitForServedRecords(playSessionRecords, 1).size(), 1U);
    EXPECT_TRUE(waitForDatabaseState([&] {
        return queryNumber(root.mainDatabase(), minutesPlayed).value_or(0) >= minutesBefore + played.least.count();
    })) << root.logText();
    shutDown(root);
    const auto sessions = root.servedRecords(playSessionRecords);
    ASSERT_EQ(sessions.size(), 1U);
    const std::int64_t stored = servedSessionMinutes(sessions.front());
    EXPECT_TRUE(played.holds(stored)) << sessions.front() << " of a play of " << played.describe();
    EXPECT_EQ(queryNumber(root.mainDatabase(), minutesPlayed).value_or(0), minutesBefore + stored);
    const fs::path kept = root.clientRoot() / "Storage" / "pending-game-sessions.txt";
    EXPECT_TRUE(!fs::exists(kept) || playRead(kept).empty()) << playRead(kept);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, PlayBesideLockTest,
    testing::Values(PlayBesideLock{ForeignDatabaseLock::Kind::Immediate, PlayStopMoment::GameEnded, PlayStopBy::Signal,
                                   "Immediate"},
                    PlayBesideLock{ForeignDatabaseLock::Kind::Exclusive, PlayStopMoment::GameEnded, PlayStopBy::Signal,
                                   "Exclusive"},
                    PlayBesideLock{ForeignDatabaseLock::Kind::Immediate, PlayStopMoment::SyncResultStore,
                                   PlayStopBy::Signal, "ImmediateSignalInTheSyncResultStore"},
                    PlayBesideLock{ForeignDatabaseLock::Kind::Immediate, PlayStopMoment::SyncResultStore,
                                   PlayStopBy::ShutdownCommand, "ImmediateShutdownCommandInTheSyncResultStore"}),
    [](const testing::TestParamInfo<PlayBesideLock>& info) { return std::string(info.param.name); });

// An uninstall of a game that runs is refused and leaves nothing behind that would uninstall the
// game once it ends; the same command after the game ended uninstalls it.
TEST_F(PlayAcceptanceTest, AnUninstallOfARunningGameIsRefusedAndNotDoneLater)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    const auto refused = root.runClientCapturing({"--command=uninstallStart", "--gameId=1701"});
    EXPECT_EQ(refused.status, 1);
    // The refusal names what holds the folder: the game the client started.
    EXPECT_NE(refused.errors.find("tolvan-client: the running client refused the command: Harbour Lights is running "
                                  "(the game the client started runs: "),
              std::string::npos)
        << refused.errors;
    EXPECT_NE(refused.errors.find("); quit it first, then uninstall it\n"), std::string::npos) << refused.errors;
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    // Not marked for uninstalling, which the checks after the game would act upon.
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT operation FROM ProductStates WHERE productId = 1701"), 0);
    const fs::path folder = root.gamesFolder() / local_services::sampleGameName;
    EXPECT_TRUE(fs::exists(folder));

    // The check the game's end asks for may hold the game a moment.
    std::size_t from = 0;
    const auto uninstalled = root.uninstallStartPastAChecksHold("1701", from);
    EXPECT_EQ(uninstalled.status, 0) << uninstalled.errors;
    EXPECT_NE(uninstalled.output.find("accepted the command: Harbour Lights is being uninstalled\n"), std::string::npos)
        << uninstalled.output;
    EXPECT_TRUE(root.waitForLog("Game 1701 uninstall succeeded", from));
    shutDown(root);
    EXPECT_FALSE(fs::exists(folder));
}

// An update handed while the game runs is taken and waits for the game's end: meanwhile no file of
// the game changes, and a further update joins it; after the game the update is made.
TEST_F(PlayAcceptanceTest, AnUpdateHandedWhileTheGameRunsChangesNoFileUntilTheGameHasEnded)
{
    RunRoot root;
    installTheOlderBuildAndPublishTheNewer(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const int pid = launchGame(root);
    ASSERT_NE(pid, 0);
    // The client's own check of its games has seen the newer build while the game runs, which a
    // slow machine's hand-over comes after: it schedules nothing of its own.
    ASSERT_TRUE(root.waitForLog("The periodic product check looked at 1 stored products", m_newerBuildStart));
    const auto before = patchedFiles(root);
    const std::size_t from = root.logLineCount();
    const auto taken = hand(root, "updateGame");
    EXPECT_EQ(taken.status, 0) << taken.errors;
    EXPECT_NE(taken.output.find("Harbour Lights is running; its update is scheduled and starts when the game ends\n"),
              std::string::npos)
        << taken.output;
    ASSERT_TRUE(root.waitForLog("Product 1701 waits to be updated until the game ends", from));
    const auto joined = hand(root, "updateGame");
    EXPECT_EQ(joined.status, 0) << joined.errors;
    EXPECT_NE(joined.output.find("Harbour Lights is already being updated; this command joins that update\n"),
              std::string::npos)
        << joined.output;
    EXPECT_TRUE(patchedFiles(root) == before) << "a file of the running game changed";
    EXPECT_TRUE(fs::exists(gameData(root) / "control/running"));

    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    const std::string end = root.waitForJobEnd(from);
    EXPECT_NE(end.find("state: Completed"), std::string::npos) << end;
    const auto [status, text] = root.checkInstall(gameFolder(root), local_services::sampleNewerBuildId);
    EXPECT_EQ(status, 0) << text;
    shutDown(root);
}

// While the update's task holds the game (its downloads held by the CDN), a launch is refused with
// the reason and a further update joins it; the update stopped by the shut-down is resumed at the
// next start, and an update handed then joins it as well.
TEST_F(PlayAcceptanceTest, ALaunchDuringTheGamesUpdateIsRefusedAndAStoppedUpdateIsJoinedAtTheNextStart)
{
    RunRoot root;
    installTheOlderBuildAndPublishTheNewer(root, {"--fault=stall:1-"});
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::string holds = "Product 1701 is being updated: a launch of it through the client is refused";
    std::size_t from = root.logLineCount();
    const auto taken = hand(root, "updateGame");
    EXPECT_EQ(taken.status, 0) << taken.errors;
    EXPECT_NE(taken.output.find("Harbour Lights is scheduled to update\n"), std::string::npos) << taken.output;
    ASSERT_TRUE(root.waitForLog(holds, from));
    const auto launch = hand(root, "runGame");
    EXPECT_EQ(launch.status, 1);
    EXPECT_NE(launch.errors.find("tolvan-client: the running client refused the command: Harbour Lights is being "
                                 "updated; it can be started when that ends\n"),
              std::string::npos)
        << launch.errors;
    const auto joined = hand(root, "updateGame");
    EXPECT_EQ(joined.status, 0) << joined.errors;
    EXPECT_NE(joined.output.find("this command joins that update\n"), std::string::npos) << joined.output;
    EXPECT_FALSE(fs::exists(gameData(root) / "control/running")) << "the game started under its update";
    shutDown(root);

    from = root.logLineCount();
    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(root.waitForLog(holds, from));
    const auto resumed = hand(root, "updateGame");
    EXPECT_EQ(resumed.status, 0) << resumed.errors;
    EXPECT_NE(resumed.output.find("Harbour Lights is already being updated; this command joins that update\n"),
              std::string::npos)
        << resumed.output;
    shutDown(root);
}

// An uninstall said to be under way of a game that does not run is done at once, and its end is a
// line of the client's output.
TEST_F(PlayAcceptanceTest, AnUninstallStartedOfAnIdleGameRemovesItAtOnceAndSaysSo)
{
    RunRoot root;
    installSampleGame(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(fs::exists(gameFolder(root)));
    // The periodic check may hold the game a moment.
    std::size_t from = 0;
    const auto taken = root.uninstallStartPastAChecksHold("1701", from);
    EXPECT_EQ(taken.status, 0) << taken.errors;
    EXPECT_NE(taken.output.find("accepted the command: Harbour Lights is being uninstalled\n"), std::string::npos)
        << taken.output;
    ASSERT_TRUE(root.waitForOutput("Harbour Lights uninstalled\n"));
    EXPECT_FALSE(fs::exists(gameFolder(root)));
    EXPECT_EQ(queryNumber(root.mainDatabase(), "SELECT COUNT(*) FROM ProductStates WHERE productId = 1701").value_or(0),
              0);
    shutDown(root);
}

class PlayEndTest : public PlayAcceptanceTest, public testing::WithParamInterface<GameEnd> {};

TEST_P(PlayEndTest, AGameEndedAnyWayIsClosedItsSaveSynchronisedAndTheClientGoesOn)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    EXPECT_NE(playRead(save(root)).find("starts=1\n"), std::string::npos);
    endGameAndWaitForClose(root, GetParam(), pid);
    // The client's output says how the game ended, beside the game's own line.
    const std::string ended = GetParam() == GameEnd::Quit    ? "Harbour Lights ended (exit status 0)\n"
                              : GetParam() == GameEnd::Crash ? "Harbour Lights ended (crashed: signal 6)\n"
                                                             : "Harbour Lights ended (ended by signal 9)\n";
    const std::string output = playRead(root.root() / "client.out");
    EXPECT_NE(output.find(ended), std::string::npos) << output;
    EXPECT_FALSE(root.waitForServedRecords(playSaveStored, 1).empty());
    EXPECT_TRUE(root.servedRecords(playSessionRecords).empty()) << "a session under a minute is not stored";
    ASSERT_TRUE(root.interactiveClient()->running());

    // Played again at once: the client launches it as the first time.
    const int again = launchGame(root);
    ASSERT_NE(again, 0);
    EXPECT_NE(playRead(save(root)).find("starts=2\n"), std::string::npos);
    endGameAndWaitForClose(root, GameEnd::Quit, again);
    shutDown(root);
}

INSTANTIATE_TEST_SUITE_P(Ends, PlayEndTest, testing::Values(GameEnd::Quit, GameEnd::Crash, GameEnd::Killed),
                         [](const testing::TestParamInfo<GameEnd>& info) {
                             return info.param == GameEnd::Quit    ? std::string("Quit")
                                    : info.param == GameEnd::Crash ? std::string("Crash")
                                                                   : std::string("Killed");
                         });

TEST_F(PlayAcceptanceTest, AClientKilledInTheSyncAfterAGameLosesNoSaveAtItsNextStart)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    const std::size_t from = root.logLineCount();
    endGame(root, GameEnd::Quit, pid);
    ASSERT_TRUE(root.waitForLog("Starting cloud sync after game 'qov_1701' ended.", from));
    root.interactiveClient()->kill(SIGKILL);
    EXPECT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);

    startClient(root);
    ASSERT_FALSE(HasFatalFailure());
    const int again = launchGame(root);
    ASSERT_NE(again, 0);
    // The save the game wrote before the kill was neither lost nor replaced by an older copy.
    EXPECT_NE(playRead(save(root)).find("starts=2\n"), std::string::npos) << playRead(save(root));
    endGameAndWaitForClose(root, GameEnd::Quit, again);
    EXPECT_TRUE(
        root.servedRecords(std::string("cloud synced ") + local_services::sampleGameClientId + " conflict").empty());
    EXPECT_FALSE(root.waitForServedRecords(playSaveStored, 1).empty());
    shutDown(root);
}

// How many rounds a kill case plays: TOLVAN_ACCEPTANCE_KILL_ROUNDS, else the case's own count (a few
// for a quick look, more for a long soak).
std::size_t playKillRounds(std::size_t byDefault)
{
    const char* text = std::getenv("TOLVAN_ACCEPTANCE_KILL_ROUNDS");
    const long rounds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return rounds > 0 ? static_cast<std::size_t>(rounds) : byDefault;
}

// A kill case's name from its moment's words: "the game ended" as "TheGameEnded".
std::string killCaseName(const char* moment)
{
    std::string name;
    bool upper = true;
    for (const char* letter = moment; *letter != '\0'; ++letter) {
        if (*letter == ' ') {
            upper = true;
        } else {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*letter))) : *letter;
            upper = false;
        }
    }
    return name;
}

// The moments of the after-game sync a client is killed at, in the order a run reaches them.
enum class SyncKillMoment { AtOnce, GameEnded, SessionClosed, SyncStarted, SyncRequested, SaveStored, SyncEnded };

struct SyncKill {
    SyncKillMoment moment;
    const char* name;
};

// One round of a kill case as the test saw it: the moment it killed at and how long the play
// lasted by the test's own clock, from before the launch was handed over to the kill (or, for a
// round played to its end, to the session's close in the log). The client counts no play outside
// that span, so no more whole minutes than it holds may reach the services.
struct MeasuredRound {
    std::size_t round = 0;
    std::string moment;  // "killed when ...", "played to its end"
    std::chrono::steady_clock::duration play{};
};

// What a failed kill case found: the play sessions the services stored and every round's moment and
// play.
std::string describePlay(const std::vector<MeasuredRound>& rounds, const std::vector<std::string>& sessions)
{
    std::ostringstream text;
    text << sessions.size() << " play session(s) stored:";
    for (const std::string& session : sessions) {
        text << " \"" << session << "\"";
    }
    text << "; the rounds' play by the test's clock:";
    for (const MeasuredRound& round : rounds) {
        text << "\n  round " << round.round << ", " << round.moment << ": "
             << std::chrono::duration_cast<std::chrono::milliseconds>(round.play).count() << " ms";
    }
    return text.str();
}

// The play sessions stored are play the rounds had: none longer than the whole minutes of the
// longest round, no more of them than rounds of a whole minute, and no more minutes in all than
// the rounds' whole minutes. On a starved machine a round may really last a minute, and its session
// is then allowed; any minute the client counted beyond what ran (after the game, before the launch,
// a kept record of a killed client counted twice) still fails.
void expectStoredPlayWithinTheRounds(const std::vector<MeasuredRound>& rounds, const std::vector<std::string>& sessions)
{
    std::int64_t allowed = 0;
    std::int64_t longest = 0;
    std::size_t roundsOfAMinute = 0;
    for (const MeasuredRound& round : rounds) {
        const std::int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(round.play).count();
        allowed += minutes;
        longest = std::max(longest, minutes);
        roundsOfAMinute += minutes > 0 ? 1 : 0;
    }
    std::int64_t stored = 0;
    for (const std::string& session : sessions) {
        const std::int64_t minutes = servedSessionMinutes(session);
        EXPECT_GE(minutes, 0) << describePlay(rounds, sessions);
        EXPECT_LE(minutes, longest) << "a session longer than any round's play\n" << describePlay(rounds, sessions);
        stored += std::max<std::int64_t>(minutes, 0);
    }
    EXPECT_LE(sessions.size(), roundsOfAMinute) << "more sessions than rounds of a whole minute\n"
                                                << describePlay(rounds, sessions);
    EXPECT_LE(stored, allowed) << "more minutes stored than the rounds played\n" << describePlay(rounds, sessions);
}

class SyncKillTest : public PlayAcceptanceTest, public testing::WithParamInterface<SyncKill> {
protected:
    // Waits until the run reaches the moment of the round whose log begins at `from` and whose
    // served records stood at `stored` saves and `synced` syncs; false when it did not get there.
    bool reach(RunRoot& root, std::size_t from, std::size_t stored, std::size_t synced) const
    {
        switch (GetParam().moment) {
        case SyncKillMoment::AtOnce:
            return true;
        case SyncKillMoment::GameEnded:
            return waitGone(gameData(root) / "control/running");
        case SyncKillMoment::SessionClosed:
            return root.waitForLog("The game 'qov_1701' is closed.", from);
        case SyncKillMoment::SyncStarted:
            return root.waitForLog("Starting cloud sync after game 'qov_1701' ended.", from);
        case SyncKillMoment::SyncRequested:
            return root.waitForLog("Requesting cloud sync for product '1701'", from);
        case SyncKillMoment::SaveStored:
            return root.waitForServedRecords(playSaveStored, stored + 1).size() > stored;
        case SyncKillMoment::SyncEnded:
            return root.waitForServedRecords(syncedPrefix(), synced + 1).size() > synced;
        }
        return false;
    }

    static std::string syncedPrefix()
    {
        return std::string("cloud synced ") + local_services::sampleGameClientId + " ";
    }
};

// The client killed at one moment from the game's end to the end of its after-game sync (a case per
// moment, one round by default, so that each lasts well under a minute on a busy machine), then the
// game played to its end: each next start comes up cleanly, the save the game wrote is neither lost
// nor replaced by an older copy, no conflict arises, the save reaches the cloud storage, and no play
// session holds more than the rounds played (each a few seconds).
TEST_P(SyncKillTest, AClientKilledInTheSyncAfterAGameLosesNoSaveAndCountsNoPlayItDidNotSee)
{
    // A small game: the install is not what the case is about.
    RunRoot root(2);
    installSampleGame(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::size_t rounds = playKillRounds(1);
    std::vector<MeasuredRound> measured;
    for (std::size_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", killed when " + GetParam().name);
        const auto launched = std::chrono::steady_clock::now();
        const int pid = launchGame(root);
        ASSERT_NE(pid, 0);
        ASSERT_NE(playRead(save(root)).find("starts=" + std::to_string(round) + "\n"), std::string::npos)
            << playRead(save(root));
        const std::size_t from = root.logLineCount();
        const std::size_t stored = root.servedRecords(playSaveStored).size();
        const std::size_t synced = root.servedRecords(syncedPrefix()).size();
        endGame(root, GameEnd::Quit, pid);
        ASSERT_TRUE(reach(root, from, stored, synced));
        root.interactiveClient()->kill(SIGKILL);
        measured.push_back(
            {round, std::string("killed when ") + GetParam().name, std::chrono::steady_clock::now() - launched});
        EXPECT_EQ(root.interactiveClient()->wait(), 128 + SIGKILL);
        ASSERT_TRUE(waitGone(gameData(root) / "control/running"));

        startClient(root);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(playRead(save(root)).find("starts=" + std::to_string(round) + "\n"), std::string::npos)
            << playRead(save(root));
    }
    // Played once more, to its end: the last save reaches the storage, and no round met a conflict.
    const std::size_t stored = root.servedRecords(playSaveStored).size();
    const auto launched = std::chrono::steady_clock::now();
    const int pid = launchGame(root);
    ASSERT_NE(pid, 0);
    EXPECT_NE(playRead(save(root)).find("starts=" + std::to_string(rounds + 1) + "\n"), std::string::npos);
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    measured.push_back({rounds + 1, "played to its end", std::chrono::steady_clock::now() - launched});
    EXPECT_GT(root.waitForServedRecords(playSaveStored, stored + 1).size(), stored);
    EXPECT_TRUE(root.servedRecords(syncedPrefix() + "conflict").empty());
    shutDown(root);
    expectStoredPlayWithinTheRounds(measured, root.servedRecords(playSessionRecords));
}

INSTANTIATE_TEST_SUITE_P(SyncKills, SyncKillTest,
                         testing::Values(SyncKill{SyncKillMoment::AtOnce, "at once"},
                                         SyncKill{SyncKillMoment::GameEnded, "the game ended"},
                                         SyncKill{SyncKillMoment::SessionClosed, "the session closed"},
                                         SyncKill{SyncKillMoment::SyncStarted, "the sync started"},
                                         SyncKill{SyncKillMoment::SyncRequested, "the sync requested"},
                                         SyncKill{SyncKillMoment::SaveStored, "the save stored"},
                                         SyncKill{SyncKillMoment::SyncEnded, "the sync ended"}),
                         [](const testing::TestParamInfo<SyncKill>& info) { return killCaseName(info.param.name); });

// The moments of a game's start it is killed at, in the order a launch reaches them.
enum class StartKillMoment { ProcessStarted, SessionTracked, GameRuns };

struct StartKill {
    StartKillMoment moment;
    const char* name;
};

class GameKillTest : public PlayAcceptanceTest, public testing::WithParamInterface<StartKill> {};

// The game killed at one moment of its start (a case per moment), round after round: the client
// closes each session, synchronises the save and stays up, the next launch goes as the first, and no
// play session holds more than the rounds played (each a few seconds, from the launch handed over
// to the session's close in the log).
TEST_P(GameKillTest, AGameKilledAsItStartsIsClosedAndItsSaveSynchronised)
{
    // A small game: the install is not what the case is about.
    RunRoot root(2);
    installSampleGame(root);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    const std::size_t rounds = playKillRounds(2);
    const std::string started = "The game 1701 has started with PID ";
    std::vector<MeasuredRound> measured;
    for (std::size_t round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", killed when " + GetParam().name);
        const std::size_t from = root.logLineCount();
        fs::remove(gameData(root) / "control/running");
        const auto launched = std::chrono::steady_clock::now();
        ASSERT_EQ(root.runClient({"--command=runGame", "--gameId=1701"}), 0);
        switch (GetParam().moment) {
        case StartKillMoment::ProcessStarted:
            ASSERT_TRUE(root.waitForLog(started, from));
            break;
        case StartKillMoment::SessionTracked:
            ASSERT_TRUE(root.waitForLog("Tracking game session for 'Harbour Lights'", from));
            break;
        case StartKillMoment::GameRuns:
            ASSERT_TRUE(waitUntilExists(gameData(root) / "control/running"));
            break;
        }
        ASSERT_TRUE(root.waitForLog(started, from));
        const std::string log = root.logText();
        const int pid = std::stoi(log.substr(log.rfind(started) + started.size()));
        const std::size_t stored = root.servedRecords(playSaveStored).size();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(root.waitForLog("The game 'qov_1701' is closed.", from));
        measured.push_back(
            {round, std::string("killed when ") + GetParam().name, std::chrono::steady_clock::now() - launched});
        ASSERT_TRUE(root.interactiveClient()->running());
        // The save the game wrote before it was killed, if it got so far, reaches the storage.
        if (playRead(save(root)).find("starts=" + std::to_string(round) + "\n") != std::string::npos) {
            EXPECT_GT(root.waitForServedRecords(playSaveStored, stored + 1).size(), stored);
        }
    }
    shutDown(root);
    EXPECT_TRUE(
        root.servedRecords(std::string("cloud synced ") + local_services::sampleGameClientId + " conflict").empty());
    expectStoredPlayWithinTheRounds(measured, root.servedRecords(playSessionRecords));
}

INSTANTIATE_TEST_SUITE_P(StartKills, GameKillTest,
                         testing::Values(StartKill{StartKillMoment::ProcessStarted, "the process started"},
                                         StartKill{StartKillMoment::SessionTracked, "the session tracked"},
                                         StartKill{StartKillMoment::GameRuns, "the game runs"}),
                         [](const testing::TestParamInfo<StartKill>& info) { return killCaseName(info.param.name); });

// The cloud storage offers a save whose name leaves the save folder: nothing is written outside it,
// the sync fails with a clear line in the log, and the game is still played and its own save kept.
TEST_F(PlayAcceptanceTest, ACloudSaveNamedOutsideTheSaveFolderIsRefusedAndTheGameStillPlays)
{
    RunRoot root;
    const int pid = installAndLaunch(
        root, {std::string("--cloud-foreign-name=") + local_services::sampleGameClientId + "/saves/../../escape.sav"});
    if (pid == 0) {
        return;
    }
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    shutDown(root);
    EXPECT_FALSE(fs::exists(root.home() / ".local/share/escape.sav"));
    EXPECT_FALSE(fs::exists(gameData(root) / "escape.sav"));
    EXPECT_NE(playRead(save(root)).find("starts=1\n"), std::string::npos);
    EXPECT_FALSE(
        root.servedRecords(std::string("cloud synced ") + local_services::sampleGameClientId + " failed").empty());
    EXPECT_NE(root.logText().find("Cloud sync for product '1701' failed with reason: UndefinedFailure"),
              std::string::npos);
    // The product's record holds the failure and no success.
    EXPECT_GT(queryNumber(root.mainDatabase(),
                          "SELECT CAST(STRFTIME('%s', lastFailedOn) AS INTEGER) FROM CloudSynchronisations"
                          " WHERE productId = 1701")
                  .value_or(0),
              0);
    EXPECT_EQ(queryNumber(root.mainDatabase(),
                          "SELECT COUNT(*) FROM CloudSynchronisations WHERE productId = 1701 AND lastSucceededOn "
                          "IS NOT NULL"),
              std::optional<std::int64_t>(0));
}

// The save the game wrote does not fit the storage's quota: the storage keeps what it had, the save
// stays on the disk, and the client, waiting for the user to see the full storage, still shuts down.
TEST_F(PlayAcceptanceTest, ASaveOverTheCloudQuotaIsKeptLocallyAndTheClientStillShutsDown)
{
    RunRoot root;
    const int pid = installAndLaunch(root, {"--cloud-quota=10"});
    if (pid == 0) {
        return;
    }
    const std::string quotaExceeded =
        std::string("cloud synced ") + local_services::sampleGameClientId + " quota-exceeded";
    const std::size_t before = root.servedRecords(quotaExceeded).size();
    endGame(root, GameEnd::Quit, pid);
    EXPECT_EQ(root.waitForServedRecords(quotaExceeded, before + 1).size(), before + 1);
    EXPECT_NE(playRead(save(root)).find("starts=1\n"), std::string::npos);
    shutDown(root);
    EXPECT_TRUE(root.servedRecords(playSaveStored).empty());
}

TEST_F(PlayAcceptanceTest, WithTheEventsServiceDownInstallPlayAndShutDownAllGoOn)
{
    RunRoot root;
    const int pid = installAndLaunch(root, {"--events-status=503"});
    if (pid == 0) {
        return;
    }
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    shutDown(root);
    const auto events = root.servedRecords("event ");
    ASSERT_FALSE(events.empty());
    for (const std::string& event : events) {
        EXPECT_TRUE(event.ends_with(" 503")) << event;
    }
}

// A save damaged while the game ran (bytes no game wrote) and an entry no file can be read from (a
// pipe under a save's name): the sync stores the damaged bytes as they are, since only the game can
// judge its format, neither hangs on nor stores the pipe, and the client closes the session and
// stays up with the local save untouched.
TEST_F(PlayAcceptanceTest, ADamagedSaveIsStoredAsItIsAndAnUnreadableOneSkippedWhileTheClientGoesOn)
{
    RunRoot root;
    const int pid = installAndLaunch(root);
    if (pid == 0) {
        return;
    }
    std::string damaged(300, '\0');
    for (std::size_t index = 0; index < damaged.size(); ++index) {
        damaged[index] = static_cast<char>((index * 151 + 7) % 256);
    }
    {
        std::ofstream stream(save(root), std::ios::binary | std::ios::trunc);
        stream << damaged;
    }
    const fs::path pipe = gameData(root) / "saves/slot-2.sav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    const auto stored = root.waitForServedRecords(playSaveStored, 1);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front(), playSaveStored + std::to_string(damaged.size()));
    EXPECT_TRUE(
        root.servedRecords(std::string("cloud stored ") + local_services::sampleGameClientId + "/saves/slot-2.sav")
            .empty());
    EXPECT_FALSE(
        root.waitForServedRecords(std::string("cloud synced ") + local_services::sampleGameClientId + " success", 1)
            .empty());
    EXPECT_TRUE(root.interactiveClient()->running());
    EXPECT_EQ(playRead(save(root)), damaged);
    shutDown(root);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(playRead(save(root)), damaged);
}

class ProblemReportChoiceTest : public PlayAcceptanceTest, public testing::WithParamInterface<bool> {};

// A session shorter than a minute is reported as a problem of the game (a crash on start, say).
TEST_P(ProblemReportChoiceTest, AUserWhoSendsNoProblemReportsHasNoneReachTheServiceButUsageEventsStill)
{
    const bool disallowed = GetParam();
    RunRoot root;
    const int pid = installAndLaunch(root, {}, disallowed);
    if (pid == 0) {
        return;
    }
    const std::size_t from = root.logLineCount();
    endGameAndWaitForClose(root, GameEnd::Quit, pid);
    if (disallowed) {
        EXPECT_TRUE(root.waitForLog("Not sending the problem report as the user has disabled sending reports.", from));
    } else {
        EXPECT_FALSE(root.waitForServedRecords("event problem-report games_playing_failed ", 1).empty());
        EXPECT_FALSE(root.waitForServedRecords("event legacy-problem-report ", 1).empty());
    }
    shutDown(root);
    EXPECT_EQ(root.servedRecords("event problem-report ").empty(), disallowed);
    EXPECT_EQ(root.servedRecords("event legacy-problem-report ").empty(), disallowed);
    EXPECT_FALSE(root.servedRecords("event client-event game_launched ").empty());
}

INSTANTIATE_TEST_SUITE_P(Choices, ProblemReportChoiceTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Disallowed") : std::string("Allowed");
                         });

}  // namespace
}  // namespace tolvan::test_support::run_acceptance
