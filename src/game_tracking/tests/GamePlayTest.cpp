#include "game_tracking/GamePlay.h"

#include "fundamentals/SupportedPlatform.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "game_tracking/tests/GameLaunchFixture.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::game_tracking {
namespace {

namespace programs = testing_support;
using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using programs::playTask;

// The tracker with its runners on the real link; the test thread polls it as the core does and
// records its game events, each with the number of the poll that emitted it.
class GamePlayTest : public programs::GameLaunchFixture {
protected:
    ~GamePlayTest() override
    {
        quitGames();
        tracker.reset();
    }

    // With `mode`, the tracker is given that single-game mode instead of the fixture's.
    void makeTracker(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock = fundamentals::stdChronoClock,
                     const fundamentals::SingleGameMode* mode = nullptr)
    {
        makeSynchronizer();
        tracker = std::make_unique<GamePlay>(std::make_unique<service_message_interchange::ClientServiceInterface>(),
                                             overlayPath, overlayArguments, true, mode ? *mode : singleGameMode,
                                             devPreferences, launchTimeout, clock);
        QObject::connect(tracker.get(), &GamePlay::gameStarted, [this](const GameReleaseKey& key) {
            events.push_back({"started " + key.str(), polls});
        });
        QObject::connect(tracker.get(), &GamePlay::gameSessionFinished, [this](const GameTimeEventData& data) {
            events.push_back({"finished " + data.releaseKey.str(), polls});
            sessions.push_back(data);
        });
        QObject::connect(tracker.get(), &GamePlay::gameClosed, [this](const GameReleaseKey& key) {
            events.push_back({"closed " + key.str(), polls});
            // Receivers run under the tracker's lock and may ask it.
            trackedWhenClosed = tracker->trackedGames();
        });
        QObject::connect(tracker.get(), &GamePlay::cloudSyncFinished,
                         [this](const ProductId& product) { syncsFinished.push_back(product.str()); });
    }

    bool launch(const GameReleaseKey& key, const std::string& task, bool cloudSaves,
                const std::filesystem::path& folder = {})
    {
        const auto action = playTask(task);
        auto launched = request(action, key);
        if (!folder.empty()) {
            launched.installFolder = folder.string();
        }
        const auto configuration =
            cloudSaves ? cloudSavesConfiguration() : product_management::ProductConfiguration(ProductId("1"));
        return tracker->launchQovGame(
            launched, 77, fundamentals::OverlaySupport::Disabled, cloudSaves, manifest({action}),
            cloudSaves ? fundamentals::Optional(authorization) : fundamentals::nullOpt, configuration, link,
            *synchronizer, 7500, 1000, fundamentals::language::Language("en-US"));
    }

    // Polls the tracker (pumping the link between polls) until the condition holds.
    bool pollUntil(const std::function<bool()>& condition)
    {
        return pumpUntil([&] {
            ++polls;
            tracker->processRunningGames();
            return condition();
        });
    }

    bool hasEvent(const std::string& text) const
    {
        return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.first == text; });
    }

    int pollOf(const std::string& text) const
    {
        for (const auto& event : events) {
            if (event.first == text) {
                return event.second;
            }
        }
        return -1;
    }

    std::vector<std::string> eventTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& event : events) {
            texts.push_back(event.first);
        }
        return texts;
    }

    // Pumps the link (cloud syncs before the start need it) until the game wrote its start.
    int gamePid(const std::filesystem::path& game)
    {
        if (!pumpUntil([&] { return std::filesystem::exists(game.string() + ".run"); })) {
            return 0;
        }
        const auto run = programs::awaitGameRun(game);
        if (run.empty()) {
            return 0;
        }
        const int pid = std::stoi(run.at("pid"));
        started.push_back(pid);
        return pid;
    }

    // Launches the game without cloud saves on a tracker of the manual clock, until it has started.
    void startGameOnTheManualClock(const std::filesystem::path& game)
    {
        connect();
        makeTracker(clock);
        EXPECT_FALSE(launch(key, "game", false));
        ASSERT_NE(gamePid(game), 0);
        ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
    }

    const GameReleaseKey key{ProductId("1")};
    // Outlives the tracker, whose runners read it.
    test_support::ManualSteadyClock clock;
    std::unique_ptr<GamePlay> tracker;
    int polls = 0;
    std::vector<std::pair<std::string, int>> events;
    std::vector<GameTimeEventData> sessions;
    std::vector<GameReleaseKey> trackedWhenClosed;
    std::vector<std::string> syncsFinished;
};

// The file of kept sessions as the storer reads it.
internals::KeptGameSessionsText readKeptFile()
{
    std::ifstream file(internals::keptGameSessionsPath(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return internals::parseKeptGameSessions(text.str());
}

TEST_F(GamePlayTest, ALaunchWaitingOrRunningIsNotStartedTwice)
{
    // The link is down, so the launch with cloud saves waits for it on the manual clock.
    const auto game = addGame("game");
    makeTracker(clock);
    const service_library::LogCapture log;
    EXPECT_FALSE(launch(key, "game", true));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("Waiting for Client to connect to Communication Service."); }));
    EXPECT_TRUE(launch(key, "game", true));
    EXPECT_TRUE(log.contains("Won't launch a game with GRK 'qov_1' as it is already waiting to run."));
    EXPECT_EQ(tracker->trackedGames(), std::vector<GameReleaseKey>{key});
    EXPECT_TRUE(tracker->isTrackingGame(key));
    EXPECT_TRUE(tracker->gameTime().empty());
    EXPECT_FALSE(tracker->processesForGame(key).hasValue());
    EXPECT_TRUE(log.contains("The game 'qov_1' is pending launch."));

    clock.advance(std::chrono::seconds(30));
    ASSERT_NE(gamePid(game), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
    EXPECT_TRUE(launch(key, "game", true));
    EXPECT_TRUE(log.contains("Won't launch a game with GRK 'qov_1' as it is already running."));
    EXPECT_EQ(tracker->trackedGames(), std::vector<GameReleaseKey>{key});
    EXPECT_TRUE(tracker->processesForGame(key).hasValue());
}

TEST_F(GamePlayTest, AGameThatStartsAndEndsBetweenTwoPollsIsReportedInOnePoll)
{
    connect();
    const auto game = addGame("game");
    makeTracker();
    const service_library::LogCapture log;
    EXPECT_FALSE(launch(key, "game", false));
    ASSERT_NE(gamePid(game), 0);
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pumpUntil([&] { return log.contains("The game session loop for 'Tolvan Quest' (qov_1)"); }));
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
    EXPECT_EQ(eventTexts(), (std::vector<std::string>{"started qov_1", "finished qov_1", "closed qov_1"}));
    EXPECT_EQ(pollOf("finished qov_1"), pollOf("closed qov_1"));
    // The runner sets its closed flag a moment after that line: a poll in between sees the game
    // started only, so the start may come one poll earlier, never later.
    EXPECT_LE(pollOf("started qov_1"), pollOf("closed qov_1"));
    EXPECT_TRUE(log.contains("The game 'qov_1' is closed."));
    EXPECT_TRUE(trackedWhenClosed.empty());
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].launchContext, GameLaunchContext(key, offline_products::LaunchCategory::Game, ""));
    EXPECT_EQ(sessions[0].playTaskName, "Play");
    EXPECT_FALSE(tracker->isTrackingGame());
    EXPECT_TRUE(tracker->syncingGames().empty());
}

TEST_F(GamePlayTest, WithCloudSavesTheGameClosesOnlyAfterTheSyncAfterIt)
{
    connect();
    const auto game = addGame("game");
    makeTracker();
    EXPECT_FALSE(launch(key, "game", true));
    ASSERT_NE(gamePid(game), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
    storage.holdSyncsBeforeStart();
    std::filesystem::remove(game.string() + ".run");
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("finished qov_1"); }));
    EXPECT_FALSE(hasEvent("closed qov_1"));
    EXPECT_FALSE(tracker->isTrackingGame(key));
    EXPECT_EQ(tracker->syncingGames(), std::vector<GameReleaseKey>{key});

    // Launched again while its saves still go up: accepted, in both lists.
    std::filesystem::remove(game.string() + ".quit");
    EXPECT_FALSE(launch(key, "game", true));
    EXPECT_EQ(tracker->trackedGames(), std::vector<GameReleaseKey>{key});
    EXPECT_EQ(tracker->syncingGames(), std::vector<GameReleaseKey>{key});
    tracker->processRunningGames();
    EXPECT_FALSE(hasEvent("closed qov_1"));

    storage.releaseSyncs();
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
    EXPECT_TRUE(tracker->syncingGames().empty());
    EXPECT_NE(std::count(syncsFinished.begin(), syncsFinished.end(), "1"), 0);
    ASSERT_NE(gamePid(game), 0);
}

// The application hands the core a single-game mode of a value that ends once the core is made;
// the sync before a game's start reads the mode long after.
TEST_F(GamePlayTest, TheSingleGameModeOutlivesTheValueTheTrackerWasMadeWith)
{
    connect();
    const auto game = addGame("game");
    auto mode = std::make_unique<fundamentals::SingleGameMode>(fundamentals::SingleGameMode{false});
    makeTracker(fundamentals::stdChronoClock, mode.get());
    mode.reset();
    EXPECT_FALSE(launch(key, "game", true));
    ASSERT_NE(gamePid(game), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
    EXPECT_EQ(storage.syncsStarted(), 1U);
}

TEST_F(GamePlayTest, PlayTimeCountsWholeMinutesOfRunningGamesOnly)
{
    const auto game = addGame("game");
    ASSERT_NO_FATAL_FAILURE(startGameOnTheManualClock(game));
    clock.advance(std::chrono::seconds(59));
    const auto times = tracker->gameTime();
    ASSERT_EQ(times.size(), 1U);
    EXPECT_EQ(times.at(key), std::chrono::minutes(0));
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].duration, std::chrono::minutes(0));
    EXPECT_TRUE(tracker->gameTime().empty());
}

// A game that runs when the client ends suddenly (killed, crashed, its display gone) has its play
// so far on disk, refreshed each whole minute; the next start of the tracker counts it once, with
// the minutes it had reached, ended when it was last seen so.
TEST_F(GamePlayTest, TheNextStartCountsOnceThePlayASuddenEndCutOff)
{
    namespace kept_sessions = internals;
    const auto game = addGame("game");
    // Taken before the start, in whole seconds: the session's start falls in the second of the launch.
    const auto before = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    ASSERT_NO_FATAL_FAILURE(startGameOnTheManualClock(game));
    const auto readFile = [] { return readKeptFile(); };
    clock.advance(std::chrono::minutes(3) + std::chrono::seconds(20));
    ASSERT_TRUE(pollUntil([&] { return !readFile().running.empty(); })) << "the play so far was not kept";
    const auto recorded = readFile();
    ASSERT_EQ(recorded.running.size(), 1U);
    EXPECT_TRUE(recorded.sessions.empty());
    const auto running = recorded.running.front();
    EXPECT_EQ(running.userId, 7500U);
    EXPECT_EQ(running.session.releaseKey, key);
    EXPECT_EQ(running.session.duration, std::chrono::minutes(3));
    EXPECT_GE(running.session.sessionEnd, before);
    ASSERT_TRUE(running.runningSince.has_value());
    EXPECT_GE(*running.runningSince, before);

    // What a sudden end leaves is the file: the next start of a tracker, and the one after it.
    for (int start = 0; start < 2; ++start) {
        GamePlay next(std::make_unique<service_message_interchange::ClientServiceInterface>(), overlayPath,
                      overlayArguments, true, singleGameMode, devPreferences, launchTimeout, clock);
        const auto after = readFile();
        EXPECT_TRUE(after.running.empty());
        ASSERT_EQ(after.sessions.size(), 1U);
        EXPECT_EQ(after.sessions.front().userId, running.userId);
        EXPECT_EQ(after.sessions.front().session, running.session);
        EXPECT_FALSE(after.sessions.front().runningSince.has_value());
    }
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
}

// The record of the play so far is a session's, not a game's: a game launched again before the
// first session's store (which runs later, on another thread) has a record of each, and a sudden end
// then counts both. Play that would not be stored (play-time tracking switched off during it) has no
// record: the one there is withdrawn, and a sudden end counts nothing of it.
TEST_F(GamePlayTest, EachSessionOfPlayThatWouldBeStoredHasARecordOfItsOwn)
{
    auto& preferences = preferences::Preferences::Instance();
    const bool tracking = preferences.featureGameTimeTracking();
    preferences.setFeatureGameTimeTracking(true);
    const auto game = addGame("game");
    ASSERT_NO_FATAL_FAILURE(startGameOnTheManualClock(game));
    clock.advance(std::chrono::minutes(2) + std::chrono::seconds(5));
    ASSERT_TRUE(pollUntil([] { return readKeptFile().running.size() == 1; })) << "the play so far was not kept";
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
    std::filesystem::remove(game.string() + ".quit");
    std::filesystem::remove(game.string() + ".run");
    events.clear();
    EXPECT_FALSE(launch(key, "game", false));
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
    clock.advance(std::chrono::minutes(1) + std::chrono::seconds(5));
    ASSERT_TRUE(pollUntil([] { return readKeptFile().running.size() == 2; }))
        << testing::PrintToString(internals::formatKeptGameSessions(readKeptFile()));
    const auto both = readKeptFile().running;
    EXPECT_EQ(both[0].session.duration, std::chrono::minutes(2));
    EXPECT_EQ(both[1].session.duration, std::chrono::minutes(1));

    preferences.setFeatureGameTimeTracking(false);
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(pollUntil([] { return readKeptFile().running.size() == 1; })) << "the record of play not stored stayed";
    EXPECT_EQ(readKeptFile().running.front(), both[0]);
    // A sudden end now: the next start counts the first session only.
    GamePlay next(std::make_unique<service_message_interchange::ClientServiceInterface>(), overlayPath,
                  overlayArguments, true, singleGameMode, devPreferences, launchTimeout, clock);
    const auto after = readKeptFile();
    EXPECT_TRUE(after.running.empty());
    ASSERT_EQ(after.sessions.size(), 1U);
    EXPECT_EQ(after.sessions.front().session, both[0].session);
    preferences.setFeatureGameTimeTracking(tracking);
    test_support::writeFileContents(game.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
}

TEST_F(GamePlayTest, LinkedExecutablesGetCloudSavesOnlyOnTheStoresOwnPlatform)
{
    connect();
    const auto game = addGame("game");
    makeTracker();
    struct Row {
        GameReleaseKey key;
        bool syncs;
    };
    const Row rows[] = {
        {GameReleaseKey(fundamentals::SupportedPlatform("steam"), "5"), false},
        {key, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key.str());
        syncsFinished.clear();
        std::filesystem::remove(game.string() + ".quit");
        std::filesystem::remove(game.string() + ".run");
        const service_library::LogCapture log;
        const auto action = playTask("game");
        EXPECT_FALSE(tracker->launchCustomPlayTaskExecutable(request(action, row.key), 77, link, *synchronizer,
                                                             manifest({action}), authorization,
                                                             cloudSavesConfiguration().cloudSaves(), 7500, 1000));
        EXPECT_TRUE(log.contains("Trying to launch custom play task executable for game: Tolvan Quest (" +
                                 row.key.str() + ")."));
        ASSERT_NE(gamePid(game), 0);
        test_support::writeFileContents(game.string() + ".quit", "");
        ASSERT_TRUE(pollUntil([&] { return hasEvent("closed " + row.key.str()); }));
        EXPECT_EQ(!syncsFinished.empty(), row.syncs);
        EXPECT_FALSE(log.contains("Attaching overlay"));
    }
}

TEST_F(GamePlayTest, ClearingEndsTheRunnersButNotTheGames)
{
    connect();
    const auto game = addGame("game");
    // Its own install folder, so that the first game's process is not one of its processes.
    const auto otherFolder = root / "other-install";
    const auto other = programs::installTestGame(otherFolder / "other");
    games.push_back(other);
    makeTracker();
    EXPECT_FALSE(launch(key, "game", false));
    const int pid = gamePid(game);
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));

    // A second game whose saves are still going up after it ended.
    const GameReleaseKey second{ProductId("2")};
    EXPECT_FALSE(launch(second, "other", true, otherFolder));
    ASSERT_NE(gamePid(other), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_2"); }));
    storage.holdSyncsBeforeStart();
    test_support::writeFileContents(other.string() + ".quit", "");
    ASSERT_TRUE(pollUntil([&] { return hasEvent("finished qov_2"); }));

    tracker->clearTrackedGames();
    EXPECT_TRUE(tracker->trackedGames().empty());
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(tracker->syncingGames(), std::vector<GameReleaseKey>{second});
    tracker->clearCloudSyncJobs();
    EXPECT_TRUE(tracker->syncingGames().empty());
    storage.releaseSyncs();
}

TEST_F(GamePlayTest, AMissingExecutableStartsAndClosesInOnePollAndTheTrackerGoesOn)
{
    connect();
    std::filesystem::create_directories(install);
    makeTracker();
    const service_library::LogCapture log;
    EXPECT_FALSE(launch(key, "missing", false));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("The game session loop for 'Tolvan Quest' (qov_1)"); }));
    ASSERT_TRUE(pollUntil([&] { return hasEvent("closed qov_1"); }));
    EXPECT_LE(pollOf("started qov_1"), pollOf("closed qov_1"));
    EXPECT_EQ(pollOf("finished qov_1"), pollOf("closed qov_1"));
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].duration, std::chrono::minutes(0));
    EXPECT_TRUE(log.contains("Failed launching game. The game's executable was not found: "));

    const auto game = addGame("game");
    events.clear();
    EXPECT_FALSE(launch(key, "game", false));
    ASSERT_NE(gamePid(game), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1"); }));
}

TEST_F(GamePlayTest, AReceiverThatThrowsLeavesTheOtherRunnersOfThePass)
{
    connect();
    const auto game = addGame("game");
    const auto other = addGame("other");
    makeTracker();
    QObject::connect(tracker.get(), &GamePlay::gameStarted, [](const GameReleaseKey& started) {
        if (started.str() == "qov_1") {
            throw std::runtime_error("receiver broke");
        }
    });
    const service_library::LogCapture log;
    EXPECT_FALSE(launch(key, "game", false));
    EXPECT_FALSE(launch(GameReleaseKey(ProductId("2")), "other", false));
    ASSERT_NE(gamePid(game), 0);
    ASSERT_NE(gamePid(other), 0);
    ASSERT_TRUE(pollUntil([&] { return hasEvent("started qov_1") && hasEvent("started qov_2"); }));
    EXPECT_TRUE(log.contains("A receiver of gameStarted failed: receiver broke"));
    EXPECT_EQ(tracker->trackedGames().size(), 2U);
}

}  // namespace
}  // namespace tolvan::game_tracking
