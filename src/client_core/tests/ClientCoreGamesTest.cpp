#include "client_core/ClientCoreGames.h"
#include "client_core/ClientCoreProviders.h"

#include "authentication/UserOnlineState.h"
#include "client_core/GameSessionListener.h"
#include "client_core/GameViewManagementListener.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "game_tracking/LaunchRequest.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/CloudSavesConfiguration.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_modification/ProductState.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/FileContents.h"
#include "test_support/ManualClock.h"
#include "test_support/RemoteConfigRoutes.h"
#include "website_data/ProductAuthorization.h"
#include "website_data_legacy/ProductDetails.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "json/Object.h"

#include "ClientCoreOperationsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace TolvanClient::core_games_test {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::PauseReason;
using tolvan::fundamentals::ProductId;

class ScriptedOnlineState final : public tolvan::authentication::UserOnlineState {
public:
    bool isUserLoggedIn() override { return online; }
    bool isUserLoggedInAndOnline() override { return online; }
    bool isOffline() override { return !online; }
    bool online = true;
};

// The launches and cloud-sync progress as they reach the proxy, on the test thread.
class GamesRecorder final : public GameSessionListener, public GameViewManagementListener {
public:
    void onGameSessionSuccessful(const tolvan::game_tracking::GameSession& session) override
    {
        calls.push_back("sessionUploaded:" + session.releaseKey.str());
    }
    void startSession(const tolvan::game_tracking::LaunchRequest& request,
                      const tolvan::offline_products::MiniManifestContents&, bool cloudSaves) override
    {
        calls.push_back("startSession:" + request.releaseKey.str());
        requests.push_back(request);
        lastCloudSaves = cloudSaves;
    }
    void startSessionFailed(const ProductId& productId) override { calls.push_back("startFailed:" + productId.str()); }
    void onCloudSyncProgressUpdate(const ProductId& productId, unsigned int progress) override
    {
        calls.push_back("progress:" + productId.str() + ":" + std::to_string(progress));
    }
    void onCloudSyncFinished(const ProductId& productId) override { calls.push_back("finished:" + productId.str()); }
    void onClientPageInitializationReady() override {}

    std::vector<std::string> calls;
    std::vector<tolvan::game_tracking::LaunchRequest> requests;
    bool lastCloudSaves = false;
};

class ClientCoreGamesTest : public core_operations_test::CoreOperationsTest {
protected:
    ClientCoreGamesTest()
    {
        notifications.addListener(recorder);
        auto& preferences = tolvan::preferences::Preferences::Instance();
        preferences.setFeatureGameTimeTracking(true);
        preferences.setPauseDownloadsWhenPlaying(true);
        preferences.setFeatureCloudSaves(true);
    }
    ~ClientCoreGamesTest() override
    {
        cloudRunner.shutdown();
        // A launch the recorder took leaves its mark (no session starts here): the next case's
        // writers of the game's files are not to wait for it.
        tolvan::product_management::GameFileWriters::Instance().launchEnded(ProductId("1"));
    }

    // Polls the three executors and dispatches the notifications until `wanted` holds.
    bool pumpGames(const std::function<bool()>& wanted)
    {
        return pumpUntil([this, &wanted] {
            cloudRunner.runConsumers(std::chrono::milliseconds(1));
            return wanted();
        });
    }

    bool recorded(const std::string& call) const
    {
        return std::find(recorder.calls.begin(), recorder.calls.end(), call) != recorder.calls.end();
    }

    // An installed product whose mini-manifest has one primary play task with the given arguments.
    void installWithPlayTask(const std::string& id, const std::string& arguments)
    {
        // The files first: a launch waiting for the product reads them as soon as it is stored.
        tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId(id));
        const auto folder = m_folder / ("game" + id);
        tolvan::test_support::writeFileContents(
            folder / "Contents" / "Resources" / ("qovgame-" + id + ".info"),
            R"({"gameId": )" + id + R"(, "rootGameId": )" + id +
                R"(, "name": "Tolvan Quest", "language": "English", "playTasks": [{"type": "FileTask", )"
                R"("category": "game", "isPrimary": true, "name": "Play", "path": "bin/game", "arguments": ")" +
                arguments + R"("}]})");
        tolvan::test_support::writeFileContents(folder / "bin" / "game", "#!/bin/sh\n");
        storeInstalled(id);
    }

    // The stored play task the mini-manifest's action was made from.
    tolvan::sql_fundamentals::PlayTask primaryTask(const std::string& id, const std::string& arguments = "") const
    {
        return tolvan::sql_fundamentals::PlayTask(GameReleaseKey(ProductId(id)), tolvan::fundamentals::nullOpt, 1,
                                                  (m_folder / ("game" + id) / "bin" / "game").string(), arguments,
                                                  std::string("Play"),
                                                  tolvan::sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
    }

    GamesRecorder recorder;
    tolvan::scheduling::OperationExecutor cloudRunner{"Cloud sync runner", 1};
    tolvan::cloud_storage::CloudSavesSynchronizerFacade facade{
        std::make_unique<tolvan::cloud_storage::CloudSavesSynchronizer>(), cloudRunner,
        core_providers::cloudSavesProviders()};
    ScriptedOnlineState onlineState;
    tolvan::test_support::ManualClock<std::chrono::steady_clock> waitClock;
    ClientCoreGames games{
        ClientCoreGames::Services{notifications, runner, cloudRunner, sender, controller, facade, onlineState,
                                  tolvan::fundamentals::SingleGameMode{false}, waitClock,
                                  [this](const ProductId& productId, const std::string& requester,
                                         const std::function<void(ClientCoreGames::OptionalDetails)>& callback) {
                                      operations->retrieveProductDetails(productId, requester, callback);
                                  }}};
};

TEST_F(ClientCoreGamesTest, TheLaunchArgumentsFollowThePlayTasksOwnAfterOneBlank)
{
    struct Row {
        std::string own;
        std::string extra;
        std::string launched;
    };
    const std::vector<Row> rows{{"-a", "-x", "-a -x"}, {"", "-x", "-x"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.own + "|" + row.extra);
        recorder.calls.clear();
        recorder.requests.clear();
        installWithPlayTask("1", row.own);
        games.scheduleLaunchGame(ProductId("1"), primaryTask("1", row.own), row.extra);
        ASSERT_TRUE(pumpGames([this] { return !recorder.calls.empty(); }));
        ASSERT_EQ(recorder.calls, std::vector<std::string>{"startSession:qov_1"});
        EXPECT_EQ(recorder.requests.front().launchAction.arguments, row.launched);
        EXPECT_EQ(recorder.requests.front().gameName, "Tolvan Quest");
        EXPECT_EQ(recorder.requests.front().installFolder, (m_folder / "game1").string());
        EXPECT_TRUE(recorder.lastCloudSaves);
    }
}

TEST_F(ClientCoreGamesTest, AProductStillNotInstalledAfterFifteenSecondsOfTheCoresClockFailsTheLaunch)
{
    const tolvan::service_library::LogCapture capture;
    games.scheduleLaunchGame(ProductId("1"), primaryTask("1"), tolvan::fundamentals::nullOpt);
    // The wait polls the clock; time passes only when the test moves it.
    ASSERT_TRUE(pumpGames([this] {
        waitClock.advance(std::chrono::seconds(16));
        return !recorder.calls.empty();
    }));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"startFailed:1"});
    EXPECT_TRUE(capture.contains("Failed to launch game request for '1'. The waiting timeout was triggered."));
}

TEST_F(ClientCoreGamesTest, AProductInstalledDuringTheWaitIsLaunched)
{
    games.scheduleLaunchGame(ProductId("1"), primaryTask("1"), tolvan::fundamentals::nullOpt);
    installWithPlayTask("1", "");
    ASSERT_TRUE(pumpGames([this] { return !recorder.calls.empty(); }));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"startSession:qov_1"});
}

// A game whose files are being changed does not start; it says why. Once the change has ended the
// launch goes, and the game counts as being launched until its session has started.
TEST_F(ClientCoreGamesTest, ALaunchWhileTheGamesFilesAreBeingChangedIsRefusedWithTheReason)
{
    namespace pm = tolvan::product_management;
    auto& writers = pm::GameFileWriters::Instance();
    installWithPlayTask("1", "");
    {
        const auto update = writers.tryClaim(ProductId("1"), pm::GameFileWriter::Update, {});
        ASSERT_NE(update, nullptr);
        const tolvan::service_library::LogCapture capture;
        games.scheduleLaunchGame(ProductId("1"), primaryTask("1"), tolvan::fundamentals::nullOpt);
        ASSERT_TRUE(pumpGames([this] { return !recorder.calls.empty(); }));
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"startFailed:1"});
        EXPECT_TRUE(capture.contains(
            "Failed to launch game request for '1'. Tolvan Quest is being updated; it can be started when that ends"));
        EXPECT_FALSE(writers.launching(ProductId("1")));
    }
    recorder.calls.clear();
    games.scheduleLaunchGame(ProductId("1"), primaryTask("1"), tolvan::fundamentals::nullOpt);
    ASSERT_TRUE(pumpGames([this] { return !recorder.calls.empty(); }));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"startSession:qov_1"});
    EXPECT_TRUE(writers.launching(ProductId("1")));
    EXPECT_EQ(writers.tryClaim(ProductId("1"), pm::GameFileWriter::Update, {}), nullptr);
    games.handleGameSessionCount(GameReleaseKey(ProductId("1")), true);
    EXPECT_FALSE(writers.launching(ProductId("1")));
    games.handleGameSessionCount(GameReleaseKey(ProductId("1")), false);
}

TEST_F(ClientCoreGamesTest, SessionsOfNoMinutesOrLessAreNotStored)
{
    const tolvan::service_library::LogCapture capture;
    for (const auto minutes : {0, -3}) {
        games.storeFinishedGameSessionLocally(GameReleaseKey(ProductId("1")), std::chrono::minutes(minutes),
                                              tolvan::game_tracking::SessionEnd(std::chrono::seconds(1000)),
                                              tolvan::game_tracking::SessionStart(std::chrono::milliseconds(400000)));
    }
    EXPECT_EQ(capture.count("Skipping storing game session as it was too short (0 minutes)."), 2u);
    EXPECT_FALSE(capture.contains("Storing game session duration"));
    tolvan::preferences::Preferences::Instance().setFeatureGameTimeTracking(false);
    EXPECT_FALSE(games.shouldStoreGameSession(std::chrono::minutes(10)));
    EXPECT_TRUE(capture.contains("Skipping storing game session duration due to user preference."));
}

TEST_F(ClientCoreGamesTest, DownloadsPauseAtTheFirstGameAndResumeAfterTheLast)
{
    const GameReleaseKey first(ProductId("1"));
    const GameReleaseKey second(ProductId("2"));
    games.handleGameSessionCount(first, true);
    EXPECT_TRUE(controller.pauseState().contains(PauseReason::GameLaunched));
    games.handleGameSessionCount(second, true);
    games.handleGameSessionCount(first, false);
    EXPECT_TRUE(controller.pauseState().contains(PauseReason::GameLaunched));
    games.handleGameSessionCount(second, false);
    EXPECT_FALSE(controller.pauseState().contains(PauseReason::GameLaunched));

    const tolvan::service_library::LogCapture capture;
    tolvan::preferences::Preferences::Instance().setPauseDownloadsWhenPlaying(false);
    games.handleGameSessionCount(first, true);
    EXPECT_FALSE(controller.pauseState().contains(PauseReason::GameLaunched));
    games.handleGameSessionCount(first, false);
    EXPECT_EQ(capture.count("Client core is unpausing downloads because of GameLaunched."), 2u);
}

TEST_F(ClientCoreGamesTest, ThePeriodicOperationNamesAtMostTwoProductsAndSkipsTheUnauthorisedOnes)
{
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    for (const auto* id : {"1", "2", "3"}) {
        storeInstalled(id);
    }
    games.synchronizeSavesAsync(tolvan::product_management::InstalledProducts::Instance().products());
    ASSERT_TRUE(
        pumpGames([&capture] { return capture.contains("Starting periodic cloud sync for all (3) products."); }));
    ASSERT_TRUE(pumpGames([this] { return cloudRunner.empty(); }));
    EXPECT_TRUE(capture.contains("Synchronize saves async of 3 products [1, 2, ...]"));
    EXPECT_TRUE(
        capture.contains("Could not retrieve auth info for product '1'. Skipping periodic sync for this product."));
    EXPECT_EQ(capture.count("Skipping periodic sync for this product."), 3u);
    EXPECT_TRUE(facade.requests().empty());
}

TEST_F(ClientCoreGamesTest, APeriodicSyncAsksTheSynchroniserOnlyForProductsThatSupportAndAllowIt)
{
    namespace pm = tolvan::product_management;
    namespace cs = tolvan::protocols::communication_service;
    using tolvan::product_modification::ProductOperationState;
    struct Row {
        const char* id;
        bool cloudSaves;
        ProductOperationState operation;
        bool asked;
    };
    const std::vector<Row> rows{{"1", true, ProductOperationState::Nothing, true},
                                {"2", false, ProductOperationState::Nothing, false},
                                {"3", true, ProductOperationState::Repairing, false},
                                {"4", true, ProductOperationState::Uninstalling, false}};
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    for (const auto& row : rows) {
        const ProductId productId(row.id);
        storeInstalled(row.id);
        session() << tolvan::product_modification::ProductState(
            productId, tolvan::product_modification::ProductInstallationState::Installed, row.operation);
        session() << tolvan::website_data::ProductAuthorization(productId, std::string("client-") + row.id, "secret",
                                                                std::chrono::system_clock::now());
        // Fresh in the database, so no request reaches the backend.
        session() << pm::ProductConfiguration(productId, pm::CloudSavesConfiguration(productId, {}, row.cloudSaves),
                                              tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt, now);
    }
    refreshDatabase();
    games.synchronizeSavesAsync(pm::InstalledProducts::Instance().products());
    ASSERT_TRUE(pumpGames([&capture] {
        return capture.contains("Skipped cloud sync for 1 out of 4 products because they don't support cloud syncs.");
    }));
    ASSERT_TRUE(pumpGames([this] { return cloudRunner.empty(); }));
    EXPECT_TRUE(capture.contains("Skipping periodic cloud sync for product '3' because of its operation state"));
    EXPECT_TRUE(capture.contains("Skipping periodic cloud sync for product '4' because of its operation state"));

    const auto requests = facade.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests.front();
    EXPECT_EQ(request.productId, ProductId("1"));
    ASSERT_TRUE(request.attributes.hasValue());
    EXPECT_EQ(static_cast<std::uint32_t>(*request.attributes), 0x47u);
    ASSERT_TRUE(request.context.hasValue());
    EXPECT_EQ(*request.context, tolvan::service_message_interchange::CloudSyncContext::Periodic);
    EXPECT_EQ(request.policy, cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    const auto& configuration = tolvan::preferences::ConfigurationProvider::instance();
    EXPECT_EQ(static_cast<int>(request.flags), static_cast<int>(cs::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING) |
                                                   static_cast<int>(tolvan::cloud_storage::flagsForLocalDeletion(
                                                       configuration.isCloudSyncLocalFileDeletionEnabled())));
    EXPECT_EQ(request.permille, configuration.periodicCloudSynchronisation());
    EXPECT_FALSE(request.resolution);
}

// The configuration requests of the next products go out while the current one is worked on;
// what reaches the backend, the database and the log is what a product-by-product run gives: one
// request per product whose stored copy is missing or expired, none for a fresh one, and every
// product's lines in the list's order, the fetch of a product logged in its own turn.
TEST_F(ClientCoreGamesTest, APeriodicSyncSendsTheNextRequestsAheadAndKeepsEachProductsTurn)
{
    namespace pm = tolvan::product_management;
    auto& standIn = cdn.contentService();
    const std::string host = "127.0.0.1:" + std::to_string(standIn.port());
    struct RemoteConfigEndpoint {
        explicit RemoteConfigEndpoint(const std::string& host)
        {
            tolvan::preferences::ConfigurationProvider::initialize(
                tolvan::json::Object::parse(R"({"end_points": {"remote-config": ")" + host + R"("}})"),
                tolvan::preferences::EndpointOverrides::Disabled);
        }
        ~RemoteConfigEndpoint()
        {
            tolvan::preferences::ConfigurationProvider::initialize(tolvan::fundamentals::nullOpt,
                                                                   tolvan::preferences::EndpointOverrides::Disabled);
        }
    } endpoint(host);
    const tolvan::test_support::RemoteConfigRoutes routes(standIn);
    struct Row {
        const char* id;
        bool authorised;
        tolvan::fundamentals::Optional<std::chrono::minutes> age;
        std::size_t requests;
    };
    // 10080 minutes is the refresh interval.
    const std::vector<Row> rows{
        {"1", true, std::chrono::minutes(10080), 1},   {"2", true, std::chrono::minutes(5), 0},
        {"3", true, tolvan::fundamentals::nullOpt, 1}, {"4", false, tolvan::fundamentals::nullOpt, 0},
        {"5", true, std::chrono::minutes(20000), 1},   {"6", true, std::chrono::minutes(10080), 1}};
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    for (const auto& row : rows) {
        const ProductId productId(row.id);
        storeInstalled(row.id);
        if (row.authorised) {
            session() << tolvan::website_data::ProductAuthorization(productId, std::string("client-") + row.id,
                                                                    "secret", std::chrono::system_clock::now());
        }
        if (row.age.hasValue()) {
            session() << pm::ProductConfiguration(productId, pm::CloudSavesConfiguration(productId, {}, true),
                                                  tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                                  now - *row.age);
        }
    }
    refreshDatabase();
    standIn.clearRequests();
    // Product 5's answer waits for product 6's request, which only a request sent ahead makes
    // arrive before it.
    const std::string prefix = tolvan::test_support::RemoteConfigRoutes::productPathPrefix;
    std::atomic<bool> nextArrivedFirst{false};
    standIn.onPrefix(prefix + "client-5",
                     [&standIn, &prefix, &nextArrivedFirst](const tolvan::test_support::RecordedRequest&) {
                         try {
                             tolvan::fundamentals::waitUntil([&] { return standIn.hits(prefix + "client-6") != 0; },
                                                             tolvan::fundamentals::stdChronoClock,
                                                             std::chrono::milliseconds(1), std::chrono::seconds(20));
                             nextArrivedFirst = true;
                         } catch (const std::exception&) {
                             // Answered all the same; the test fails below.
                         }
                         return tolvan::test_support::ScriptedResponse::json(
                             200, tolvan::test_support::RemoteConfigRoutes::productDocumentText());
                     });
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    games.synchronizeSavesAsync(pm::InstalledProducts::Instance().products());
    ASSERT_TRUE(pumpGames([&capture] { return capture.contains("Skipped cloud sync for 4 out of 6 products"); }));
    ASSERT_TRUE(pumpGames([this] { return cloudRunner.empty(); }));
    standIn.offPrefix(prefix + "client-5");
    EXPECT_TRUE(nextArrivedFirst.load());
    refreshDatabase();

    const auto lines = capture.lines();
    const auto lineOf = [&lines](const std::string& text, const std::string& also = "") {
        const auto found = std::find_if(lines.begin(), lines.end(), [&text, &also](const std::string& line) {
            return line.find(text) != std::string::npos && line.find(also) != std::string::npos;
        });
        return found == lines.end() ? -1 : static_cast<long>(found - lines.begin());
    };
    long previousEnd = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const std::string quoted = std::string("'") + row.id + "'";
        EXPECT_EQ(standIn
                      .requestsTo(std::string(tolvan::test_support::RemoteConfigRoutes::productPathPrefix) + "client-" +
                                  row.id)
                      .size(),
                  row.requests);
        EXPECT_EQ(capture.count("Fetching product configuration for " + quoted + "."), row.requests);
        const long first = lineOf(row.authorised ? "Retrieved valid product authorisation for " + quoted
                                                 : "Could not retrieve auth info for product " + quoted);
        // The last line of the product on the default channel.
        const long end = !row.authorised     ? first
                         : row.requests == 0 ? lineOf("Requesting periodic cloud sync for productId " + quoted)
                                             : lineOf("Serializing product configuration (", "for " + quoted + ".");
        ASSERT_GE(first, 0);
        EXPECT_GT(first, previousEnd);
        EXPECT_GE(end, first);
        if (row.requests != 0) {
            const long fetching = lineOf("Fetching product configuration for " + quoted + ".");
            const long serializing = end;
            EXPECT_GT(fetching, first);
            EXPECT_GT(serializing, fetching);
            // The served macOS half, stored fresh in place of what was there (to the second).
            pm::ProductConfiguration stored((ProductId(row.id)));
            session() >> stored;
            EXPECT_FALSE(stored.cloudSaves().hasValue());
            EXPECT_GE(stored.createdAt, std::chrono::time_point_cast<std::chrono::seconds>(now));
        }
        previousEnd = end;
    }
}

TEST_F(ClientCoreGamesTest, APeriodicSyncWhileOfflineDoesNoProductWork)
{
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    storeInstalled("1");
    onlineState.online = false;
    games.synchronizeSavesAsync(tolvan::product_management::InstalledProducts::Instance().products());
    ASSERT_TRUE(pumpGames([this] { return cloudRunner.empty(); }));
    EXPECT_TRUE(capture.contains("Synchronize saves async of 1 products [1]"));
    EXPECT_TRUE(capture.contains("Skipping periodic cloud sync for all (1) products because user is not logged in"));
    EXPECT_FALSE(capture.contains("auth info"));
}

// A periodic sync whose turn comes once the client's stop has begun (its requests aborted, the
// runner not yet stopped) starts no work that the stop would have to wait for.
TEST_F(ClientCoreGamesTest, APeriodicSyncAfterTheStopBeganDoesNoProductWork)
{
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    storeInstalled("1");
    sender.abortAllRequests();
    games.synchronizeSavesAsync(tolvan::product_management::InstalledProducts::Instance().products());
    ASSERT_TRUE(pumpGames([this] { return cloudRunner.empty(); }));
    EXPECT_TRUE(capture.contains("Skipping periodic cloud sync for all (1) products because the client is stopping."));
    EXPECT_FALSE(capture.contains("Starting periodic cloud sync"));
    EXPECT_FALSE(capture.contains("auth info"));
}

TEST_F(ClientCoreGamesTest, TheSynchronisersReportsBecomeNotificationsWithClampedProgress)
{
    struct Row {
        float reported;
        unsigned int shown;
    };
    const std::vector<Row> rows{{-5.0F, 0},
                                {0.0F, 0},
                                {42.9F, 42},
                                {100.0F, 100},
                                {250.0F, 100},
                                {std::numeric_limits<float>::quiet_NaN(), 0},
                                {std::numeric_limits<float>::infinity(), 100}};
    for (const auto& row : rows) {
        EXPECT_EQ(cloudSyncProgressPercent(row.reported), row.shown) << row.reported;
    }
}

TEST_F(ClientCoreGamesTest, ASwitchedOnProductWithoutAuthorisationIsStoredWithoutASync)
{
    const tolvan::service_library::LogCapture capture;
    storeInstalled("1");
    EXPECT_TRUE(games.cloudStorageSettingChange(ProductId("1"), false));
    EXPECT_TRUE(games.cloudStorageSettingChange(ProductId("1"), true));
    EXPECT_TRUE(
        capture.contains("Failed to retrieve product auth info for '1' after cloud storage setting was changed."));
    EXPECT_TRUE(
        tolvan::product_management::InstalledProducts::Instance().product(ProductId("1")).settings.cloudStorageEnabled);
    EXPECT_TRUE(cloudRunner.empty());
    EXPECT_FALSE(capture.contains("Synchronize saves async"));

    EXPECT_FALSE(games.cloudStorageSettingChange(ProductId("77"), true));
    EXPECT_TRUE(capture.contains("Can't persist user cloud storage settings because product '77' cannot be found"));
    EXPECT_FALSE(games.overlaySettingChange(ProductId("77"), true));
    EXPECT_TRUE(capture.contains("Can't persist user overlay settings because product '77' cannot be found"));
    EXPECT_TRUE(games.overlaySettingChange(ProductId("1"), false));
    EXPECT_FALSE(
        tolvan::product_management::InstalledProducts::Instance().product(ProductId("1")).settings.overlayEnabled);
}

TEST_F(ClientCoreGamesTest, AnOverlaySwitchWhileAnotherHoldsTheProductStoresNothing)
{
    const tolvan::service_library::LogCapture capture;
    storeInstalled("1");
    const auto lock = tolvan::product_management::ProductLocker::Instance().lock(ProductId("1"), "installer");
    EXPECT_FALSE(games.overlaySettingChange(ProductId("1"), false));
    EXPECT_TRUE(capture.contains("Unable to lock product '1':"));
    EXPECT_TRUE(
        tolvan::product_management::InstalledProducts::Instance().product(ProductId("1")).settings.overlayEnabled);
}

TEST_F(ClientCoreGamesTest, ConflictsAndQuotasOfAProductNoLongerInstalledAreDropped)
{
    const tolvan::service_library::LogCapture capture;
    games.onCloudSyncConflict(ProductId("9"), tolvan::service_message_interchange::CloudSyncContext::GameEnd, {});
    games.onCloudSyncQuotaExceeded(ProductId("9"), tolvan::service_message_interchange::CloudSyncContext::GameStart,
                                   {});
    EXPECT_TRUE(capture.contains("The cloud sync conflict of product '9' is not shown:"));
    EXPECT_TRUE(capture.contains("The cloud sync quota dialog of product '9' is not shown:"));
    EXPECT_TRUE(pumpUntilIdle());
    notifications.dispatch();
    EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace TolvanClient::core_games_test
