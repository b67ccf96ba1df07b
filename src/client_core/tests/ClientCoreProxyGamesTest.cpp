#include "client_core/ClientCoreProxy.h"

#include "authentication/OnlineStateMonitor.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCore.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/ActionPublisher.h"
#include "communication/MessageQueuesRegistry.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "fundamentals/Constants.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/LaunchRequest.h"
#include "offline_products/MiniManifestContents.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/ProblemReporter.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/PlayTask.h"
#include "test_support/FileContents.h"
#include "ui/UpdateModeProduct.h"
#include "user_library/PlayTaskActions.h"
#include "website_data/UserDataMonitor.h"

#include "ClientCoreTestSupport.h"

#include <Poco/Delegate.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::service_message_interchange::CloudSyncContext;
using tolvan::service_message_interchange::CloudSyncResult;
using tolvan::service_message_interchange::QuotaExceededResponse;
namespace communication_service = tolvan::protocols::communication_service;

class ClientCoreProxyGamesTest : public tolvan::test_support::MainDatabaseTest {
protected:
    ClientCoreProxyGamesTest()
    {
        StorageDBSerializer::Start();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        tolvan::website_data::UserDataMonitor::Instance().setUserId(4242);
        tolvan::problem_reports::ProblemReportSender::instance().setTransport(reports);
        // The older reports are cooled down per type for the whole process: this test starts afresh.
        tolvan::problem_reports::ProblemReporter::Instance().setEnabled(true);
        tolvan::problem_reports::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
    }

    ~ClientCoreProxyGamesTest() override
    {
        if (proxy.isCoreConstructed()) {
            proxy.handleRequestShutdown();
            EXPECT_TRUE(pump([this] { return !proxy.isCoreConstructed(); }));
        }
        tolvan::problem_reports::ProblemReportSender::instance().setTransport(nullptr);
        tolvan::problem_reports::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove(tolvan::fundamentals::constants::globalConfigurationFilePath, ignored);
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        StorageDBSerializer::Shutdown();
    }

    ClientCoreProxyParts makeParts()
    {
        ClientCoreProxyParts made;
        made.coreParts.startFatalErrorHandler = false;
        made.coreParts.waitClock = &waitClock;
        made.coreParts.singleCheck = [this](const std::string& reason, const ProductId& productId,
                                            tolvan::product_management::UpdateCheckMode mode) {
            const std::lock_guard lock(m_checksMutex);
            checks.push_back(reason + "|" + productId.str() + "|" + std::to_string(static_cast<int>(mode)));
        };
        made.keepCommServiceAlive = [] { return false; };
        made.executablePath = [] { return std::string("/opt/tolvan/bin/tolvan-client"); };
        return made;
    }

    template <typename Done>
    bool pump(Done done)
    {
        return core_test::pumpUntil([this] { proxy.serviceCalls(); }, done);
    }

    void startCore()
    {
        proxy.startClientCore(*http, pauseSignal, queue);
        ASSERT_TRUE(pump([this] { return proxy.isCoreInitialized(); }));
    }

    std::string installFolder(const std::string& id) const { return (m_folder / ("game" + id)).string(); }

    void storeInstalled(const std::string& id)
    {
        core_test::storeInstalledProduct(session(), id, installFolder(id));
        reopenDatabase();
    }

    void storePrimaryPlayTask(const std::string& id)
    {
        session() << tolvan::sql_fundamentals::PlayTask(GameReleaseKey(ProductId(id)), tolvan::fundamentals::nullOpt, 1,
                                                        installFolder(id) + "/bin/game", tolvan::fundamentals::nullOpt,
                                                        std::string("Play"),
                                                        tolvan::sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
        reopenDatabase();
    }

    tolvan::cloud_storage::CloudSynchronization storedSync(const std::string& id)
    {
        reopenDatabase();
        tolvan::cloud_storage::CloudSynchronization record{ProductId(id)};
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> record;
        return record;
    }

    static tolvan::game_tracking::LaunchRequest fileRequest(const std::string& id, const std::string& folder,
                                                            const std::string& path)
    {
        tolvan::offline_products::LaunchAction action(tolvan::offline_products::LaunchType::File,
                                                      tolvan::offline_products::LaunchCategory::Game, "Tolvan Quest",
                                                      "Play", path, "", "", "", true, false, false, {});
        return tolvan::game_tracking::LaunchRequest(action, GameReleaseKey(ProductId(id)), folder, 5117ULL,
                                                    tolvan::fundamentals::language::Language("en-US"), "Tolvan Quest",
                                                    "");
    }

    static tolvan::offline_products::MiniManifestContents contentsWithPlayTask(const std::string& id,
                                                                               const std::string& folder)
    {
        return tolvan::offline_products::MiniManifestContents(
            ProductId(id), folder, {}, tolvan::fundamentals::language::Language("en-US"), "Tolvan Quest",
            {fileRequest(id, folder, "bin/game").launchAction}, 5117ULL);
    }

    std::vector<std::string> recordedChecks() const
    {
        const std::lock_guard lock(m_checksMutex);
        return checks;
    }

    std::size_t reportCount(const std::string& type) const
    {
        std::size_t found = 0;
        for (const auto& report : reports->reports()) {
            found += report.type() == type ? 1 : 0;
        }
        return found;
    }
    bool reported(const std::string& type) const { return reportCount(type) != 0; }

    // Stored products and game sessions announce the changed games.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
    tolvan::test_support::ManualClock<std::chrono::steady_clock> waitClock;
    tolvan::test_support::ManualClock<std::chrono::steady_clock> reportClock;
    std::unique_ptr<tolvan::http::HttpClientManager> http = core_test::makeSignedOutManager();
    tolvan::fundamentals::PauseSignal pauseSignal;
    CoreNotificationQueue queue;
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> streamingPlatform;
    mutable std::mutex m_checksMutex;
    std::vector<std::string> checks;
    ClientCoreProxy proxy{{},
                          {},
                          tolvan::scheduling::SleepController::nonSleepable_,
                          tolvan::connectivity::ApiStatus::Online,
                          {},
                          singleGameMode,
                          commService,
                          streamingPlatform,
                          [] { return tolvan::presence::PresenceInformation{}; },
                          [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); },
                          makeParts()};
};

TEST_F(ClientCoreProxyGamesTest, ASecondRequestBeforeTheCoreAnswersIsRefusedAndAMissingPlayTaskReachesTheCaller)
{
    storePrimaryPlayTask("1");
    startCore();
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    const GameReleaseKey key(ProductId("1"));
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    EXPECT_TRUE(capture.contains("Won't request launch of 'qov_1' because it has already been requested."));
    EXPECT_EQ(capture.count("operation 'Schedule Launching Game 1'"), 1u);
    try {
        proxy.scheduleLaunchGameRequest(key, 3U, false, tolvan::fundamentals::nullOpt);
        ADD_FAILURE() << "a missing play task was not reported";
    } catch (const std::exception& error) {
        EXPECT_NE(
            std::string(error.what()).find("Could not retrieve play task for user '4242', order '3' and game 'qov_1'."),
            std::string::npos)
            << error.what();
    }
}

TEST_F(ClientCoreProxyGamesTest, ALaunchThatTimesOutShowsTheGameViewAndMayBeAskedAgain)
{
    storePrimaryPlayTask("1");
    startCore();
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    const GameReleaseKey key(ProductId("1"));
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    ASSERT_TRUE(pump([&] {
        waitClock.advance(std::chrono::seconds(16));
        return capture.contains("Failed to launch game request for '1'. The waiting timeout was triggered.");
    }));
    // The failure's notification reaches the proxy in the next step; then the key is free again.
    ASSERT_TRUE(pump([&] {
        proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
        return capture.count("operation 'Schedule Launching Game 1'") >= 2;
    }));
}

TEST_F(ClientCoreProxyGamesTest, TheCloudSyncResultDecidesWhichStoredTimeMoves)
{
    storeInstalled("1");
    struct Row {
        communication_service::SynchronizationModifierFlag flags;
        CloudSyncResult result;
        bool successMoves;
        bool failureMoves;
        std::string line;
    };
    const std::vector<Row> rows{
        {communication_service::SYNCHRONIZATION_MODIFIER_DO_NOT_PUSH, CloudSyncResult::Success, false, false,
         "Cloud sync for product 1 succeeded but it was not full (push & pull). Will not change last cloud sync "
         "success or failure timestamps."},
        {communication_service::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING, CloudSyncResult::Success, true, false,
         "Cloud sync for product 1 succeeded. Saving last success timestamp ("},
        {communication_service::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING, CloudSyncResult::TimeOut, false, true,
         "Cloud sync for product '1' failed with result 'TimeOut'. Saving last failure timestamp ("},
        {communication_service::SYNCHRONIZATION_MODIFIER_NONE, CloudSyncResult::SyncDisabled, false, false,
         "Cloud sync disabled. Will not change last cloud sync success or failure timestamps."},
    };
    const tolvan::cloud_storage::CloudSynchronization::TimePoint old{std::chrono::seconds(1000)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        session() << tolvan::cloud_storage::CloudSynchronization(ProductId("1"), old, old);
        reopenDatabase();
        const auto before = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        const tolvan::service_library::LogCapture capture;
        proxy.onCloudSyncResult(ProductId("1"), row.flags, row.result);
        EXPECT_TRUE(capture.contains(row.line));
        const auto stored = storedSync("1");
        ASSERT_TRUE(stored.lastSuccess() && stored.lastFailure());
        EXPECT_EQ(*stored.lastSuccess() >= before, row.successMoves);
        EXPECT_EQ(*stored.lastFailure() >= before, row.failureMoves);
        EXPECT_EQ(*stored.lastSuccess() == old, !row.successMoves);
        EXPECT_EQ(*stored.lastFailure() == old, !row.failureMoves);
    }
}

TEST_F(ClientCoreProxyGamesTest, AQuotaAnswerThatDoesNotFitItsContextIsRefused)
{
    struct Row {
        CloudSyncContext context;
        QuotaExceededResponse response;
        std::string message;
    };
    const std::vector<Row> rows{
        {CloudSyncContext::Uninstall, QuotaExceededResponse::cancelSync,
         "Unrecognized quota exceeded response: 2 in context 'Uninstall'."},
        {CloudSyncContext::GameStart, QuotaExceededResponse::uninstallAnyway,
         "Unrecognized quota exceeded response: 1 in context 'GameStart'."},
        {CloudSyncContext::Periodic, QuotaExceededResponse::cancelSync,
         "Handling cloud sync quota exceeded response for context 'Periodic' is not implemented."},
        {static_cast<CloudSyncContext>(8), QuotaExceededResponse::cancelSync,
         "Unrecognized cloud sync context when handling quota exceeded response: 8"},
    };
    for (const auto& row : rows) {
        try {
            proxy.handleCloudSyncQuotaExceededResponse(ProductId("1"), row.context, row.response);
            ADD_FAILURE() << "accepted: " << row.message;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

TEST_F(ClientCoreProxyGamesTest, AMissingExecutableIsReportedTwiceAndTheLaunchGoesOn)
{
    storeInstalled("1");
    startCore();
    const tolvan::service_library::LogCapture capture;
    const auto folder = installFolder("1");
    proxy.handlePlayTaskLaunchRequest(fileRequest("1", folder, "bin/game"), contentsWithPlayTask("1", folder), true);
    EXPECT_TRUE(capture.contains("Game executable doesn't exist: " + folder + "/bin/game"));
    EXPECT_TRUE(reported("playtask_file_dir_not_found"));
    EXPECT_TRUE(reported("PlayTask-File-NotFound"));
    ASSERT_TRUE(pump([this] { return proxy.gamePlay().qovLaunches().size() == 1; }));
    const auto launch = proxy.gamePlay().qovLaunches().front();
    // Signed out: the overlay cannot attach; no stored configuration means no cloud saves.
    EXPECT_EQ(launch.overlay, tolvan::fundamentals::OverlaySupport::NotAvailable);
    EXPECT_FALSE(launch.cloudSavesSynchronised);
    EXPECT_TRUE(proxy.isTrackingGame(GameReleaseKey(ProductId("1"))));
}

TEST_F(ClientCoreProxyGamesTest, AForcedOverlayIsEnabledEvenBesideConflictingSoftware)
{
    storeInstalled("1");
    startCore();
    tolvan::test_support::writeFileContents(tolvan::fundamentals::constants::globalConfigurationFilePath,
                                            R"({"forceEnableOverlay": true})");
    const auto obs = m_folder / "capture" / "OBS64.EXE";
    std::filesystem::create_directories(obs.parent_path());
    std::filesystem::copy_file("/bin/sleep", obs);
    auto handle = Poco::Process::launch(obs.string(), {"600"});
    tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    const tolvan::service_library::LogCapture capture;
    const auto folder = installFolder("1");
    tolvan::test_support::writeFileContents(std::filesystem::path(folder) / "bin" / "game", "#!/bin/sh\n");
    proxy.handlePlayTaskLaunchRequest(fileRequest("1", folder, "bin/game"), contentsWithPlayTask("1", folder), true);
    const bool launched = pump([this] { return proxy.gamePlay().qovLaunches().size() == 1; });
    Poco::Process::kill(handle);
    static_cast<void>(handle.wait());
    tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost();
    ASSERT_TRUE(launched);
    EXPECT_EQ(proxy.gamePlay().qovLaunches().front().overlay, tolvan::fundamentals::OverlaySupport::Enabled);
    EXPECT_TRUE(capture.contains("Found process matching Overlay-conflicting software: "));
    EXPECT_TRUE(capture.contains("OBS64.EXE"));
}

TEST_F(ClientCoreProxyGamesTest, AShortSessionOfALauncherIsReportedAndTheGameChecked)
{
    storeInstalled("1");
    startCore();
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    tolvan::game_tracking::GameTimeEventData data;
    data.releaseKey = GameReleaseKey(ProductId("1"));
    data.duration = std::chrono::minutes(0);
    data.sessionEnd = tolvan::game_tracking::SessionEnd(std::chrono::seconds(1000));
    data.launchCategory = tolvan::offline_products::LaunchCategory::Launcher;
    data.executablePath = installFolder("1") + "/bin/game";
    proxy.onFinishedGameSession(data);
    EXPECT_TRUE(capture.contains("Skipping storing game session as it was too short (0 minutes)."));
    EXPECT_EQ(recordedChecks(), std::vector<std::string>{"game session finished|1|2"});
    ASSERT_TRUE(pump([this] { return reported("short_game_session_problem") && reported("Short-Game-Session"); }));

    const auto reportOperations = capture.count("Sending short game session problem report for qov_1.");
    data.launchCategory = tolvan::offline_products::LaunchCategory::Tool;
    proxy.onFinishedGameSession(data);
    EXPECT_EQ(recordedChecks().size(), 2u);
    // The report would be sent by an operation of the proxy's executor; none was started.
    EXPECT_EQ(capture.count("Sending short game session problem report for qov_1."), reportOperations);
    EXPECT_EQ(reportCount("short_game_session_problem"), 1u);
}

TEST_F(ClientCoreProxyGamesTest, ASyncResultBecomesADesktopNoticeNamedByTheFallbackWithoutDetails)
{
    storeInstalled("1");
    startCore();
    proxy.enableDesktopNotifications();
    ASSERT_NE(proxy.desktopNotifications(), nullptr);
    // Signed out, the details cannot be fetched: the synchroniser's title names the game.
    emit proxy.gamePlay().sendCloudStorageSyncResultNotification(ProductId("1"), "Tolvan Quest", false);
    ASSERT_TRUE(pump([this] { return !proxy.desktopNotifications()->shown().empty(); }));
    const auto shown = proxy.desktopNotifications()->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().kind, "cloudSync");
    EXPECT_EQ(shown.front().productId, ProductId("1"));
    EXPECT_EQ(shown.front().titleAndImage, (std::pair<std::string, std::string>{"Tolvan Quest", ""}));
    EXPECT_FALSE(shown.front().success);
    EXPECT_FALSE(shown.front().gameTracked);
}

TEST_F(ClientCoreProxyGamesTest, TheGlobalSwitchKeepsOneTimerAndSingleGameModeNone)
{
    proxy.handleFeatureCloudSavesChanged(true);
    EXPECT_TRUE(proxy.hasPeriodicCloudStorageSyncTimer());
    const tolvan::service_library::LogCapture capture;
    proxy.handleFeatureCloudSavesChanged(true);
    EXPECT_TRUE(capture.contains("Skipping starting periodic cloud storage sync timer as one already exists."));
    proxy.handleFeatureCloudSavesChanged(false);
    EXPECT_FALSE(proxy.hasPeriodicCloudStorageSyncTimer());

    // A proxy keeps the mode it was made with.
    ClientCoreProxy singleGame{{},
                               {},
                               tolvan::scheduling::SleepController::nonSleepable_,
                               tolvan::connectivity::ApiStatus::Online,
                               {},
                               tolvan::fundamentals::SingleGameMode{true},
                               commService,
                               streamingPlatform,
                               [] { return tolvan::presence::PresenceInformation{}; },
                               [] { return tolvan::fundamentals::Optional<tolvan::website_data::StoreLocale>(); },
                               makeParts()};
    singleGame.handleFeatureCloudSavesChanged(true);
    EXPECT_FALSE(singleGame.hasPeriodicCloudStorageSyncTimer());
    EXPECT_TRUE(capture.contains("Skipping starting periodic cloud storage sync timer due to single game mode."));
}

// The shell's side of a link: which games it was asked to find a file for.
struct ExecutableRequests {
    void onFind(const void*, const ClientCoreProxy::FindExecutableArgs& args)
    {
        games.push_back(args.releaseKey.str() + (args.playTaskId ? " " + std::to_string(*args.playTaskId) : ""));
    }
    std::vector<std::string> games;
};

TEST_F(ClientCoreProxyGamesTest, AHandAddedGameIsLinkedThroughTheShellAndLaunchedFromItsFile)
{
    execute("INSERT OR IGNORE INTO Users (id) VALUES (4242)");
    reopenDatabase();
    const std::filesystem::path tool = m_folder / "bin" / "tool";
    std::filesystem::create_directories(tool.parent_path());
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    ::chmod(tool.c_str(), 0755);
    startCore();
    const GameReleaseKey key("generic_5");

    ExecutableRequests requests;
    proxy.findExecutableEvent += Poco::delegate(&requests, &ExecutableRequests::onFind);
    tolvan::communication::ActionPublisher pages;
    pages.publishAction<tolvan::user_library::LinkExecutableAction>(key);
    pages.publishAction<tolvan::user_library::SelectExecutableAction>(key, 2U);
    const bool asked = pump([&] { return requests.games.size() == 2; });
    proxy.findExecutableEvent -= Poco::delegate(&requests, &ExecutableRequests::onFind);
    ASSERT_TRUE(asked);
    EXPECT_EQ(requests.games, (std::vector<std::string>{"generic_5", "generic_5 2"}));

    proxy.onPlayTaskExecutableFound(key, tolvan::fundamentals::nullOpt, tool.string());
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, std::string("-b"));
    ASSERT_TRUE(pump([&] { return proxy.gamePlay().customLaunches().size() == 1; }));
    const auto launch = proxy.gamePlay().customLaunches().front();
    EXPECT_EQ(launch.request.releaseKey, key);
    EXPECT_EQ(launch.request.launchAction.path, tool.string());
    EXPECT_EQ(launch.request.launchAction.arguments, "-b");
    EXPECT_EQ(launch.request.launchAction.workingDirectory, tool.parent_path().string());
    EXPECT_EQ(launch.request.launchAction.name, "tool");
}

}  // namespace
}  // namespace TolvanClient
