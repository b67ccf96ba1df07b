#include "client_core/ClientCoreProxy.h"

#include "authentication/OnlineStateMonitor.h"
#include "client_base/GameDataChangedEvent.h"
#include "client_core/ClientCore.h"
#include "client_core/job_list/StorageDBSerializer.h"
#include "cloud_storage/CloudSynchronization.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "communication/MessageQueuesRegistry.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "desktop_notifications/tests/RecordingNotificationsBackend.h"
#include "external_platforms_fundamentals/ImportExternalPlatformsDataEvent.h"
#include "frontend_communication/ShowGameViewAction.h"
#include "fundamentals/Constants.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/GameTimeEventData.h"
#include "game_tracking/LaunchRequest.h"
#include "offline_products/MiniManifestContents.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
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
#include "ui/MultiplayerSessionInfo.h"
#include "ui/UpdateModeProduct.h"
#include "user_library/PlayTaskActions.h"
#include "website_data/UserDataMonitor.h"

#include "ClientCoreTestSupport.h"
#include "ProxyTestSupport.h"
#include "TrackedTestGame.h"

#include <Poco/Delegate.h>
#include <Poco/Process.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// Fixture shared by the tests below. Its members are built before the constructor body runs, with
// the proxy last, so whatever the proxy is given already exists. On the way out the destructor
// body first stops the core, then the members go in reverse order, with the proxy ahead of the
// clocks and queues it was handed.
class ClientCoreProxyGamesTest : public tolvan::test_support::MainDatabaseTest {
protected:
    // Several singletons outlive a single test, so each one used here is brought to a known state.
    // User id 4242 is the one that shows up in the missing play task message and in the Users row
    // of the linking test.
    ClientCoreProxyGamesTest()
    {
        StorageDBSerializer::Start();
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        tolvan::website_data::UserDataMonitor::Instance().setUserId(4242);
        // The sender and the fixture share this recorder, which is how reportCount() can read what
        // was sent.
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
        // The older reports are cooled down per type for the whole process: this test starts afresh.
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setEnabled(true);
        // The reporter gets a raw pointer to a member of this fixture, so the destructor must
        // clear it before reportClock goes away. The manual clock does not run by itself, which
        // keeps the cool-down independent of how long a test takes.
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(&reportClock);
    }

    // Order matters here: test games are told to quit, then the core is shut down and pumped until
    // it is gone, and only then are the transport, the clock and the stored state reset. Resetting
    // earlier would take these away from a core that is still running.
    ~ClientCoreProxyGamesTest() override
    {
        for (const auto& game : testGames) {
            // The appearance of this file beside the executable is the signal, so empty contents
            // are enough. For a game at bin/tool the signal is bin/tool.quit.
            tolvan::test_support::writeFileContents(game.string() + ".quit", "");
        }
        // Several tests never call startCore(). For them there is no core to stop, and the
        // shutdown request is skipped.
        if (proxy.isCoreConstructed()) {
            proxy.handleRequestShutdown();
            // The shutdown is asynchronous: the core disappears during later serviceCalls(), so
            // the destructor has to keep pumping. EXPECT rather than ASSERT lets the remaining
            // cleanup run even if the core does not go away in time.
            EXPECT_TRUE(pump([this] { return !proxy.isCoreConstructed(); }));
        }
        tolvan::problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
        tolvan::problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
        // Most tests never write the global configuration file. The error code overload keeps a
        // failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(tolvan::fundamentals::constants::globalConfigurationFilePath, ignored);
        tolvan::product_management::InstalledProducts::Instance().resetForTesting();
        StorageDBSerializer::Shutdown();
    }

    // Builds the replacements a proxy is made with. It runs while the proxy member is being
    // initialised, so it may only touch members declared before the proxy. The lambdas and the
    // clock pointer refer back to this fixture and are valid only while it lives. The single game
    // mode test calls it again for a second proxy, which then records into the same lists.
    ClientCoreProxyParts makeParts()
    {
        ClientCoreProxyParts made;
        made.coreParts.startFatalErrorHandler = false;
        // Waits inside the core follow this clock, so a test triggers a timeout by advancing it
        // instead of sleeping.
        made.coreParts.waitClock = &waitClock;
        // Records an update check instead of performing it, as reason, product id and numeric mode
        // joined by bars. A finished session of product 1 gives "game session finished|1|2". The
        // lock pairs with the one in recordedChecks(), so a check may be recorded from another
        // thread while the test reads.
        made.coreParts.singleCheck = [this](const std::string& reason, const ProductId& productId,
                                            tolvan::product_management::UpdateCheckMode mode) {
            const std::lock_guard lock(m_checksMutex);
            checks.push_back(reason + "|" + productId.str() + "|" + std::to_string(static_cast<int>(mode)));
        };
        made.keepCommServiceAlive = [] { return false; };
        made.executablePath = [] { return std::string("/opt/tolvan/bin/tolvan-client"); };
        // Hands out the fixture's own backend, so the cards the proxy shows can be inspected
        // through notices.
        made.desktopNotificationsBackend = [this] { return notices; };
        return made;
    }

    // Repeats proxy.serviceCalls() until the condition holds and returns whether it did. Answers
    // from the core and published actions take effect during these calls, so a test that waits
    // without pumping would see nothing change. Conditions are evaluated repeatedly and may have
    // side effects, as the timeout test uses on purpose.
    template <typename Done>
    bool pump(Done done)
    {
        return core_test::pumpUntil([this] { proxy.serviceCalls(); }, done);
    }

    // Construction and initialisation are separate states, and the requests in these tests need
    // the second, so this pumps until the core reports itself initialised. Products and play tasks
    // the test relies on are stored before this call. The return type must stay void because
    // ASSERT_TRUE returns without a value.
    void startCore()
    {
        proxy.startClientCore(*http, pauseSignal, queue);
        ASSERT_TRUE(pump([this] { return proxy.isCoreInitialized(); }));
    }

    // Maps a product id to its folder under the test's folder: id "1" gives m_folder/game1. Stored
    // products, play tasks and expected log lines use this same path, so they agree without being
    // passed around.
    std::string installFolder(const std::string& id) const { return (m_folder / ("game" + id)).string(); }

    // The test game at the path, told to quit when the test ends.
    std::filesystem::path installTestGame(const std::filesystem::path& path)
    {
        // Remembering the path is what lets the destructor write the quit file for it. A game
        // installed without this helper would not be told to stop.
        testGames.push_back(tolvan::game_tracking::testing_support::installTestGame(path));
        return path;
    }

    // What the test game at the path wrote at its start, once it did (the link is pumped meanwhile).
    std::map<std::string, std::string> gameRun(const std::filesystem::path& game)
    {
        // The proxy may still have work to do before the game starts, so the wait has to pump and
        // not merely sleep. When the file never appears the result is an empty map, and callers
        // assert that it is not empty before reading keys with at().
        if (!pump([&] { return std::filesystem::exists(game.string() + ".run"); })) {
            return {};
        }
        return tolvan::game_tracking::testing_support::awaitGameRun(game);
    }

    // Executables that need a quit file at the end, in order of installation.
    std::vector<std::filesystem::path> testGames;

    // Marks the product as installed in its installFolder(). It does not create an executable
    // there, which the missing executable test relies on.
    void storeInstalled(const std::string& id)
    {
        core_test::storeInstalledProduct(session(), id, installFolder(id));
        reopenDatabase();
    }

    // Stores a play task of order 1 for the product, pointing at bin/game in its folder. Neither
    // the file nor an installed product record is created, so a launch from it gets only as far as
    // a request to the core.
    void storePrimaryPlayTask(const std::string& id)
    {
        session() << tolvan::sql_fundamentals::PlayTask(GameReleaseKey(ProductId(id)), tolvan::fundamentals::nullOpt, 1,
                                                        installFolder(id) + "/bin/game", tolvan::fundamentals::nullOpt,
                                                        std::string("Play"),
                                                        tolvan::sql_fundamentals::PlayTaskType::BuiltInPrimary, true);
        reopenDatabase();
    }

    // Reads the sync times back after reopening the database, so the values come from storage.
    // With noThrowMissingEntity a product that has no row yields the record as constructed, with
    // just its id, and callers must check the optional times before using them.
    tolvan::cloud_storage::CloudSynchronization storedSync(const std::string& id)
    {
        reopenDatabase();
        tolvan::cloud_storage::CloudSynchronization record{ProductId(id)};
        session() >> tolvan::sql_fundamentals::noThrowMissingEntity >> record;
        return record;
    }

    // Builds the request the proxy would get for a file play task. The path stays relative and the
    // folder travels separately: folder ".../game1" with path "bin/game" is looked for at
    // ".../game1/bin/game".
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

    // Takes its launch action from fileRequest(), so the manifest contents and the request passed
    // beside it describe the same play task.
    static tolvan::offline_products::MiniManifestContents contentsWithPlayTask(const std::string& id,
                                                                               const std::string& folder)
    {
        return tolvan::offline_products::MiniManifestContents(
            ProductId(id), folder, {}, tolvan::fundamentals::language::Language("en-US"), "Tolvan Quest",
            {fileRequest(id, folder, "bin/game").launchAction}, 5117ULL);
    }

    // Returns a copy made under the lock, so the caller can walk it while further checks are being
    // added.
    std::vector<std::string> recordedChecks() const
    {
        const std::lock_guard lock(m_checksMutex);
        return checks;
    }

    // Counts across both report systems. One problem can be sent through each under a different
    // name, such as "short_game_session_problem" and "Short-Game-Session", so a count for one name
    // does not include the other.
    std::size_t reportCount(const std::string& type) const
    {
        std::size_t found = 0;
        // Legacy reports by their type, typed reports by their subtype.
        for (const auto& report : reports->reports()) {
            found += report.type() == type ? 1 : 0;
        }
        for (const auto& report : reports->typedReports()) {
            found += report.subtype() == type ? 1 : 0;
        }
        return found;
    }
    bool reported(const std::string& type) const { return reportCount(type) != 0; }

    // Stored products and game sessions announce the changed games.
    tolvan::communication::MessageQueueRegisteringGuard<tolvan::client_base::GameDataChangedEvent> gameData{
        tolvan::communication::MessageQueueId::GameDataChanged};
    // Registers the queue for the lifetime of the fixture. It stands before the proxy so that the
    // queue still exists while the proxy is destroyed.
    tolvan::communication::MessageQueueRegisteringGuard<
        tolvan::external_platforms_fundamentals::ImportExternalPlatformsDataEvent>
        importEvents{tolvan::communication::MessageQueueId::ImportExternalPlatformsData};
    // Created before the constructor body installs it as the transport. It collects for the whole
    // test, so a test with several cases must compare against the sizes it saw before each case.
    std::shared_ptr<tolvan::problem_reports::RecordingProblemReportTransport> reports =
        std::make_shared<tolvan::problem_reports::RecordingProblemReportTransport>();
    // Drives the core's waiting timeouts. It moves only when a test advances it, so launches in
    // the other tests cannot time out through it.
    tolvan::test_support::ManualClock<std::chrono::steady_clock> waitClock;
    tolvan::test_support::ManualClock<std::chrono::steady_clock> reportClock;
    std::unique_ptr<tolvan::http::HttpClientManager> http = core_test::makeSignedOutManager();
    tolvan::fundamentals::PauseSignal pauseSignal;
    CoreNotificationQueue queue;
    // Left at its default, under which the periodic cloud sync timer does start. The timer test
    // makes a second proxy to cover the other mode.
    tolvan::fundamentals::SingleGameMode singleGameMode;
    tolvan::service_message_interchange::CommServiceInterface commService;
    tolvan::fundamentals::Optional<tolvan::fundamentals::StreamingPlatform> streamingPlatform;
    // Guards checks. It is mutable because recordedChecks() is const and still has to lock it.
    mutable std::mutex m_checksMutex;
    std::vector<std::string> checks;
    std::shared_ptr<tolvan::desktop_notifications::testing_support::RecordingNotificationsBackend> notices =
        std::make_shared<tolvan::desktop_notifications::testing_support::RecordingNotificationsBackend>();
    // Kept as the last member: its initialiser calls makeParts() and uses several members above,
    // and being destroyed first it never outlives them. The core itself is not created here but in
    // startCore().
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

// Covers two ways a launch request stops in the proxy. A repeated request is logged and dropped,
// while a request for an unknown play task order throws straight to the caller.
TEST_F(ClientCoreProxyGamesTest, ASecondRequestBeforeTheCoreAnswersIsRefusedAndAMissingPlayTaskReachesTheCaller)
{
    storePrimaryPlayTask("1");
    startCore();
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    const GameReleaseKey key(ProductId("1"));
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    // Nothing is pumped between the two calls, so the core's answer to the first cannot have been
    // handled yet and the game still counts as requested. Pumping here would make the outcome
    // depend on timing.
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    EXPECT_TRUE(capture.contains("Won't request launch of 'qov_1' because it has already been requested."));
    // The refusal alone would not prove that the second call did nothing, so the scheduled
    // operations are counted as well: two calls, one operation.
    EXPECT_EQ(capture.count("operation 'Schedule Launching Game 1'"), 1u);
    try {
        // Only order 1 is stored, so the lookup of order 3 fails. The game is still pending from
        // the first call, and the caller nevertheless gets the exception and not just the refusal
        // in the log.
        proxy.scheduleLaunchGameRequest(key, 3U, false, tolvan::fundamentals::nullOpt);
        ADD_FAILURE() << "a missing play task was not reported";
    } catch (const std::exception& error) {
        EXPECT_NE(
            std::string(error.what()).find("Could not retrieve play task for user '4242', order '3' and game 'qov_1'."),
            std::string::npos)
            << error.what();
    }
}

// A request that the core gives up on must release the game, or the player could never launch it
// again in the same run. The play task is stored without an installed product.
TEST_F(ClientCoreProxyGamesTest, ALaunchThatTimesOutShowsTheGameViewAndMayBeAskedAgain)
{
    storePrimaryPlayTask("1");
    startCore();
    const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
    const GameReleaseKey key(ProductId("1"));
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
    // The clock is advanced on each step and not once up front, because the core may begin its
    // wait only after some pumping. An advance made before the wait started would not count
    // towards it.
    ASSERT_TRUE(pump([&] {
        waitClock.advance(std::chrono::seconds(16));
        return capture.contains("Failed to launch game request for '1'. The waiting timeout was triggered.");
    }));
    // The failure's notification reaches the proxy in the next step; then the key is free again.
    ASSERT_TRUE(pump([&] {
        // Asking repeatedly is harmless while the game is still marked as requested, since refused
        // calls start no operation. The first request contributed one, so a count of two means
        // that a later call was accepted.
        proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, tolvan::fundamentals::nullOpt);
        return capture.count("operation 'Schedule Launching Game 1'") >= 2;
    }));
}

// Checks that a full successful sync moves only the success time, a failure moves only the failure
// time, and a partial or disabled sync moves neither. The core is not started, so the proxy has to
// store these times on its own.
TEST_F(ClientCoreProxyGamesTest, TheCloudSyncResultDecidesWhichStoredTimeMoves)
{
    storeInstalled("1");
    struct Row {
        communication_service::SynchronizationModifierFlag flags;
        CloudSyncResult result;
        bool successMoves;
        bool failureMoves;
        // Expected log text, also used as the trace label. Where a timestamp follows, the text
        // stops at the opening bracket because the value changes from run to run.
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
    // Lies 1000 seconds after the epoch, far from the present, so a moved time cannot be mistaken
    // for an untouched one.
    const tolvan::cloud_storage::CloudSynchronization::TimePoint old{std::chrono::seconds(1000)};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Both times are put back for each row. Without this the success time moved by the second
        // row would still be recent in the third and look as if the timeout had moved it.
        session() << tolvan::cloud_storage::CloudSynchronization(ProductId("1"), old, old);
        reopenDatabase();
        // Cut down to whole seconds so that a stored time without fractions still passes. If now
        // is 50.7 and the proxy stores 50, the comparison is 50 >= 50 and not 50 >= 50.7.
        const auto before = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        const tolvan::service_library::LogCapture capture;
        proxy.onCloudSyncResult(ProductId("1"), row.flags, row.result);
        EXPECT_TRUE(capture.contains(row.line));
        const auto stored = storedSync("1");
        // Guards the dereferences below, which would be undefined on empty optionals.
        ASSERT_TRUE(stored.lastSuccess() && stored.lastFailure());
        // Each time is tested twice, as recent and as unchanged. For a successful full sync the
        // success time must be at or after before, while the failure time must still be exactly
        // 1000 seconds, so a cleared or shifted value fails too.
        EXPECT_EQ(*stored.lastSuccess() >= before, row.successMoves);
        EXPECT_EQ(*stored.lastFailure() >= before, row.failureMoves);
        EXPECT_EQ(*stored.lastSuccess() == old, !row.successMoves);
        EXPECT_EQ(*stored.lastFailure() == old, !row.failureMoves);
    }
}

// Unlike the previous test, no sync record is stored beforehand. The proxy must treat the missing
// row as normal: it creates the record and leaves no unconsumed database error behind in the log.
TEST_F(ClientCoreProxyGamesTest, TheFirstCloudSyncOfAProductRecordsItWithoutAnError)
{
    storeInstalled("1");
    const tolvan::service_library::LogCapture capture;
    proxy.onCloudSyncResult(ProductId("1"), communication_service::SYNCHRONIZATION_MODIFIER_RESTORE_MISSING,
                            CloudSyncResult::Success);
    EXPECT_TRUE(capture.contains("Cloud sync for product 1 succeeded. Saving last success timestamp ("));
    EXPECT_FALSE(capture.contains("is being destroyed without consuming the error"));
    reopenDatabase();
    EXPECT_TRUE(storedSync("1").lastSuccess());
}

// Each context accepts only some answers, and a mismatch throws std::logic_error. The same
// cancelSync is refused with different messages for an uninstall, a periodic sync and an unknown
// context, so the context is what selects the branch.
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

// A missing file is reported but does not stop the launch. No executable is written to the install
// folder, and both the older and the typed report must name the problem while the game still
// reaches the pending state.
TEST_F(ClientCoreProxyGamesTest, AMissingExecutableIsReportedTwiceAndTheLaunchGoesOn)
{
    storeInstalled("1");
    startCore();
    const tolvan::service_library::LogCapture capture;
    const auto folder = installFolder("1");
    proxy.handlePlayTaskLaunchRequest(fileRequest("1", folder, "bin/game"), contentsWithPlayTask("1", folder), true);
    // These three are checked without pumping, so the warning and both reports have to be made
    // inside the call itself.
    EXPECT_TRUE(capture.contains("Game executable doesn't exist: " + folder + "/bin/game"));
    EXPECT_TRUE(reported("playtask_file_dir_not_found"));
    EXPECT_TRUE(reported("PlayTask-File-NotFound"));
    // Signed out: the overlay cannot attach; no stored configuration means no cloud saves.
    ASSERT_TRUE(pump([&] {
        return capture.contains("Skipping cloud sync for product 'qov_1' before the game starts as the current state "
                                "has enabled cloud save false");
    }));
    // Status 0 is what a signed-out user gets. The forced overlay test below signs in, sets the
    // switch and gets 2 for the same kind of request.
    EXPECT_TRUE(capture.contains("Overlay status while launching '1': 0."));
    EXPECT_TRUE(capture.contains("The game 'qov_1' is pending launch."));
}

// Needs three things in place at the moment of launch: the forcing switch in the global
// configuration, a running process with a conflicting name, and a signed-in user. The conflict
// must still be logged although it no longer prevents the overlay.
TEST_F(ClientCoreProxyGamesTest, AForcedOverlayIsEnabledEvenBesideConflictingSoftware)
{
    storeInstalled("1");
    startCore();
    tolvan::test_support::writeFileContents(tolvan::fundamentals::constants::globalConfigurationFilePath,
                                            R"({"forceEnableOverlay": true})");
    const auto obs = m_folder / "capture" / "OBS64.EXE";
    std::filesystem::create_directories(obs.parent_path());
    // The conflict is recognised by process name, so a plain sleep binary under that name is
    // enough and nothing else has to be installed.
    std::filesystem::copy_file("/bin/sleep", obs);
    // The 600 seconds are only an upper bound that keeps the process alive throughout the launch.
    // It is killed as soon as the pump returns.
    auto handle = Poco::Process::launch(obs.string(), {"600"});
    tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    const tolvan::service_library::LogCapture capture;
    const auto folder = installFolder("1");
    // With this file present the executable check passes, so the launch differs from the previous
    // test in more than the overlay.
    tolvan::test_support::writeFileContents(std::filesystem::path(folder) / "bin" / "game", "#!/bin/sh\n");
    proxy.handlePlayTaskLaunchRequest(fileRequest("1", folder, "bin/game"), contentsWithPlayTask("1", folder), true);
    // The result is kept and asserted later. An ASSERT here would leave the test at once, with the
    // sleeping process still running and the process-wide monitor still signed in.
    const bool launched = pump([&] { return capture.contains("The game 'qov_1' is pending launch."); });
    Poco::Process::kill(handle);
    // Collects the killed child so that it does not linger as a zombie. Its exit code says nothing
    // of interest here.
    static_cast<void>(handle.wait());
    tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost();
    ASSERT_TRUE(launched);
    EXPECT_TRUE(capture.contains("Overlay status while launching '1': 2."));
    EXPECT_TRUE(capture.contains("Found process matching Overlay-conflicting software: "));
    EXPECT_TRUE(capture.contains("OBS64.EXE"));
}

// A session of zero minutes is not stored but still triggers an update check. Whether a problem
// report follows depends on the launch category: a launcher gets one, a tool does not.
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
    // Read directly after the call, so the check is requested synchronously. The reports are sent
    // by an operation and need the pump on the next line.
    EXPECT_EQ(recordedChecks(), std::vector<std::string>{"game session finished|1|2"});
    ASSERT_TRUE(pump([this] { return reported("short_game_session_problem") && reported("Short-Game-Session"); }));

    // The capture still holds the line from the launcher's session, so the count is remembered and
    // must stay the same after the tool's session. Zero would be the wrong expectation.
    const auto reportOperations = capture.count("Sending short game session problem report for qov_1.");
    data.launchCategory = tolvan::offline_products::LaunchCategory::Tool;
    proxy.onFinishedGameSession(data);
    // The tool's session adds a second check even though it adds no report, which shows that the
    // two decisions are independent.
    EXPECT_EQ(recordedChecks().size(), 2u);
    // The report would be sent by an operation of the proxy's executor; none was started.
    EXPECT_EQ(capture.count("Sending short game session problem report for qov_1."), reportOperations);
    EXPECT_EQ(reportCount("short_game_session_problem"), 1u);
}

// Follows a sync result from the game play signal to a card on the recording backend. The last
// signal argument is false, which selects the failed variant of the notice.
TEST_F(ClientCoreProxyGamesTest, ASyncResultBecomesADesktopNoticeNamedByTheFallbackWithoutDetails)
{
    storeInstalled("1");
    startCore();
    proxy.enableDesktopNotifications();
    ASSERT_NE(proxy.desktopNotifications(), nullptr);
    // Signed out, the details cannot be fetched: the synchroniser's title names the game.
    emit proxy.gamePlay().sendCloudStorageSyncResultNotification(ProductId("1"), "Tolvan Quest", false);
    ASSERT_TRUE(pump([this] { return !notices->cards.empty(); }));
    // The pump stops at the first card. This then checks that the one signal did not produce
    // several.
    ASSERT_EQ(notices->cards.size(), 1u);
    EXPECT_EQ(notices->cards.front()->type(),
              tolvan::desktop_notifications::NotificationType::GameCloudStorageSyncedFailed);
    EXPECT_EQ(notices->titleAndImage(*notices->cards.front()),
              (std::pair<std::string, std::string>{"Tolvan Quest", ""}));
}

// Switching the feature on twice must not create a second timer, switching it off must remove the
// first, and a proxy in single game mode must not create one. No core is started for either proxy.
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
    // Has the sender and argument signature that a Poco delegate calls. A request for the game as
    // a whole is noted as "generic_5", one for a particular play task as "generic_5 2".
    void onFind(const void*, const ClientCoreProxy::FindExecutableArgs& args)
    {
        games.push_back(args.releaseKey.str() + (args.playTaskId ? " " + std::to_string(*args.playTaskId) : ""));
    }
    // Requests in the order they arrived, which the test compares as well.
    std::vector<std::string> games;
};

// Goes through the whole link: pages publish actions, the proxy asks the shell for a file, the
// shell answers, and a launch then runs that file. The game has no store product, so the linked
// path is the only source for the executable.
TEST_F(ClientCoreProxyGamesTest, AHandAddedGameIsLinkedThroughTheShellAndLaunchedFromItsFile)
{
    // Gives the user set in the fixture's constructor a row in Users. OR IGNORE keeps the
    // statement valid if the row is already there.
    execute("INSERT OR IGNORE INTO Users (id) VALUES (4242)");
    reopenDatabase();
    const std::filesystem::path tool = m_folder / "bin" / "tool";
    std::filesystem::create_directories(tool.parent_path());
    installTestGame(tool);
    startCore();
    const GameReleaseKey key("generic_5");

    ExecutableRequests requests;
    proxy.findExecutableEvent += Poco::delegate(&requests, &ExecutableRequests::onFind);
    tolvan::communication::ActionPublisher pages;
    // Publishing only queues the action. The proxy raises findExecutableEvent for it during the
    // pump below, so the delegate has to be attached by then.
    pages.publishAction<tolvan::user_library::LinkExecutableAction>(key);
    pages.publishAction<tolvan::user_library::SelectExecutableAction>(key, 2U);
    const bool asked = pump([&] { return requests.games.size() == 2; });
    // Detached before the assertion, because an early return would destroy requests while the
    // proxy still held a delegate to it. The destructor keeps pumping the proxy after that point.
    proxy.findExecutableEvent -= Poco::delegate(&requests, &ExecutableRequests::onFind);
    ASSERT_TRUE(asked);
    EXPECT_EQ(requests.games, (std::vector<std::string>{"generic_5", "generic_5 2"}));

    // Plays the shell's answer. Without a play task id it links the game itself, which is what the
    // launch on the next line asks for.
    proxy.onPlayTaskExecutableFound(key, tolvan::fundamentals::nullOpt, tool.string());
    proxy.scheduleLaunchGameRequest(key, tolvan::fundamentals::nullOpt, false, std::string("-b"));
    // The linked file runs in its folder with the arguments asked for.
    const auto run = gameRun(tool);
    ASSERT_FALSE(run.empty());
    // The count includes the program itself, so one extra argument gives 2. Together with argv[1]
    // this shows that "-b" arrived alone and unsplit.
    EXPECT_EQ(run.at("argc"), "2");
    EXPECT_EQ(run.at("argv[1]"), "-b");
    EXPECT_EQ(run.at("cwd"), tool.parent_path().string());
    EXPECT_TRUE(proxy.isTrackingGame(key));
}

// The desktop's opener in place of the system's: each run leaves its arguments, one a line, in a file
// named by its process id, written under another name first so that a file seen is complete.
class ClientCoreProxyOpenedTargetsTest : public ClientCoreProxyGamesTest {
protected:
    ClientCoreProxyOpenedTargetsTest()
    {
        // The folder without an opener must exist and stay empty, as it becomes the whole PATH
        // when the opener is taken away.
        std::filesystem::create_directories(m_openedFolder);
        std::filesystem::create_directories(m_withoutOpener);
        const auto opener = m_openerFolder / "xdg-open";
        // The shell replaces $$ with its process id, so separate runs write separate files. The
        // arguments go to a .part file that is then renamed within the same folder, and opened()
        // skips that suffix so it never reads a half-written list.
        tolvan::test_support::writeFileContents(opener, "#!/bin/sh\nout='" + m_openedFolder.string() +
                                                            "'/$$\nprintf '%s\\n' \"$@\" > \"$out.part\" && mv "
                                                            "\"$out.part\" \"$out\"\n");
        // The script is found through PATH only if it is executable.
        EXPECT_EQ(::chmod(opener.c_str(), 0755), 0);
        // Must be saved before useOpener(), which appends it to the new value. A missing variable
        // is kept as an empty string because constructing a string from null is not allowed.
        m_path = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
        useOpener(true);
    }
    // Runs before the base destructor, so the original PATH is back by the time the core is shut
    // down.
    ~ClientCoreProxyOpenedTargetsTest() override { ::setenv("PATH", m_path.c_str(), 1); }

    // Without it no opener can be found at all.
    void useOpener(bool present) const
    {
        // With the opener its folder comes first and hides a system one, and the old PATH follows
        // because the script needs mv. Without it PATH is just the empty folder, since keeping the
        // old value could let the system's opener be found.
        const auto first = present ? m_openerFolder : m_withoutOpener;
        ::setenv("PATH", (first.string() + (present ? ":" + m_path : std::string())).c_str(), 1);
    }

    // What the finished runs of the opener were given, sorted.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> targets;
        for (const auto& entry : std::filesystem::directory_iterator(m_openedFolder)) {
            if (entry.path().extension() != ".part") {
                auto text = tolvan::test_support::readFileContents(entry.path());
                // printf ends each argument with a newline. Dropping the last one makes a run with
                // a single argument equal to that argument, so it can be compared directly with an
                // address or a path.
                if (!text.empty() && text.back() == '\n') {
                    text.pop_back();
                }
                targets.push_back(text);
            }
        }
        // Directory order and process ids are arbitrary, so sorting is needed before comparing
        // with an expected list.
        std::sort(targets.begin(), targets.end());
        return targets;
    }

    // Compares whole entries, so a target that was altered or passed with additional arguments
    // does not count as opened.
    bool hasOpened(const std::string& target) const
    {
        const auto targets = opened();
        return std::find(targets.begin(), targets.end(), target) != targets.end();
    }

    // An installed game whose mini-manifest holds `tasks` (JSON objects; none: no mini-manifest), with
    // the play tasks made from them stored as the library stores them when `storePlayTasks` is set.
    void installWithTasks(const std::string& id, const std::string& tasks, bool storePlayTasks = true)
    {
        // The contents of an earlier load may still be cached under this id. They are dropped so
        // that the manifest written below is the one that gets read.
        tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId(id));
        const std::filesystem::path folder = installFolder(id);
        std::filesystem::create_directories(folder / "bin");
        installTestGame(folder / "bin" / "game");
        if (!tasks.empty()) {
            // The id is written both into the file name and, unquoted, into the JSON as a number,
            // so it has to consist of digits. Id "25" gives qovgame-25.info with "gameId": 25.
            tolvan::test_support::writeFileContents(folder / "Contents" / "Resources" / ("qovgame-" + id + ".info"),
                                                    R"({"gameId": )" + id + R"(, "rootGameId": )" + id +
                                                        R"(, "name": "Tolvan Quest", "language": "English", )"
                                                        R"("playTasks": [)" +
                                                        tasks + "]}");
        }
        storeInstalled(id);
        if (storePlayTasks) {
            // Loads the manifest from disk and stores the play tasks derived from it. Callers
            // whose manifest is absent or refused by the loader must pass false for
            // storePlayTasks, as the join test does through its readable flag.
            const tolvan::offline_products::MiniManifestContents contents(folder.string(), ProductId(id), true);
            for (const auto& task :
                 tolvan::offline_products::convertMiniManifestToPlayTasks(contents, GameReleaseKey(ProductId(id)))) {
                session() << task;
            }
            reopenDatabase();
        }
    }

    // Collects published actions by type, so tests can check that one was sent and also that none
    // was.
    proxy_test::ActionRecorder recorder;

private:
    std::filesystem::path m_openerFolder = m_folder / "opener";
    std::filesystem::path m_withoutOpener = m_folder / "no-opener";
    std::filesystem::path m_openedFolder = m_folder / "opened";
    std::string m_path;
};

// Web addresses and documents are passed to the desktop and not run as games. They must therefore
// leave no tracked game, no launch action and no session, whether or not opening them worked.
TEST_F(ClientCoreProxyOpenedTargetsTest, URLAndDocumentTasksReachTheOpenerAndNoSessionStarts)
{
    // The rows refer to these tasks by position, starting at 1: 2 is the forum address, 3 the
    // local file address, 4 the manual and 5 the notes. Only the manual is created on disk, so the
    // notes and their working folder are missing.
    installWithTasks(
        "1", R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", "path": "bin/game"},)"
             R"({"type": "URLTask", "name": "Forum", "link": "https://forum.example/tolvan?page=1&sort=new"},)"
             R"({"type": "URLTask", "name": "Local files", "link": "file:///etc/passwd"},)"
             R"({"type": "FileTask", "category": "document", "name": "Manual", "path": "bin/Manual.PDF"},)"
             R"({"type": "FileTask", "category": "document", "name": "Notes", "path": "docs/notes.txt", )"
             R"("workingDir": "docs"})");
    const auto folder = installFolder("1");
    tolvan::test_support::writeFileContents(std::filesystem::path(folder) / "bin" / "Manual.PDF", "%PDF-1.4\n");
    startCore();
    const GameReleaseKey key(ProductId("1"));
    struct Row {
        std::uint32_t playTask;
        bool withOpener;
        std::vector<std::string> lines;
        std::string opened;                                        // empty: nothing is opened
        std::vector<std::pair<std::string, std::string>> reports;  // type and path
    };
    const std::vector<Row> rows{
        {2,
         true,
         {"Launching URL task for game qov_1 (Forum) to URL https://forum.example/tolvan?page=1&sort=new"},
         "https://forum.example/tolvan?page=1&sort=new",
         {}},
        {3,
         true,
         {"Launching URL task for game qov_1 (Local files) to URL file:///etc/passwd",
          "Refusing to hand an address that is not an http or https address to the desktop."},
         "",
         {}},
        {4, true, {}, folder + "/bin/Manual.PDF", {}},
        {5,
         true,
         {"Game executable doesn't exist: " + folder + "/docs/notes.txt",
          "Game working directory doesn't exist: " + folder + "/docs"},
         folder + "/docs/notes.txt",
         {{"playtask_file_dir_not_found", folder + "/docs/notes.txt"},
          {"PlayTask-File-NotFound", folder + "/docs/notes.txt"},
          {"working_dir_not_found", folder + "/docs"},
          {"PlayTask-WorkingDir-NotFound", folder + "/docs"}}},
        {2,
         false,
         {"Launching URL task for game qov_1 (Forum) to URL https://forum.example/tolvan?page=1&sort=new",
          "Could not start xdg-open to open an address."},
         "",
         {}},
        {4, false, {"Could not open the document '" + folder + "/bin/Manual.PDF'."}, "", {}},
    };
    std::vector<std::string> expectedOpened;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.playTask) + (row.withOpener ? " with opener" : " without opener"));
        // Set before the request because the launched process is looked up through PATH at that
        // time. The last two rows repeat tasks 2 and 4 with no opener to be found.
        useOpener(row.withOpener);
        const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
        // The recorder keeps the reports of earlier rows. These sizes mark where the current row's
        // reports begin.
        const auto reportsBefore = reports->reports().size();
        const auto typedBefore = reports->typedReports().size();
        proxy.scheduleLaunchGameRequest(key, row.playTask, false, tolvan::fundamentals::nullOpt);
        // Waits for the log lines, the opener's finished file and the expected number of reports
        // together, since they can arrive in any order. At least that many reports are enough to
        // stop waiting, and the exact list is compared afterwards.
        ASSERT_TRUE(pump([&] {
            const bool logged = std::all_of(row.lines.begin(), row.lines.end(),
                                            [&capture](const std::string& line) { return capture.contains(line); });
            return logged && (row.opened.empty() || hasOpened(row.opened)) &&
                   capture.contains("operation 'Schedule Launching Game 1'") &&
                   reports->reports().size() + reports->typedReports().size() >=
                       reportsBefore + typedBefore + row.reports.size();
        }));
        // The core's answer freed the game for the next request.
        EXPECT_FALSE(capture.contains("because it has already been requested"));
        // This operation belongs to launches that run a game, and the join test expects it exactly
        // once for those. Its absence shows that the task took the other path.
        EXPECT_FALSE(capture.contains("Run Play-task launch request for qov_1"));
        if (!row.opened.empty()) {
            expectedOpened.push_back(row.opened);
        }
        std::vector<std::pair<std::string, std::string>> sent;
        const auto all = reports->reports();
        // Starts at the first report of this row. The list was copied into a local first, so both
        // iterators belong to the same container.
        for (auto report = all.begin() + static_cast<std::ptrdiff_t>(reportsBefore); report != all.end(); ++report) {
            const auto path = report->properties().find("path");
            // A report without a path is kept with an empty one, so an unexpected report still
            // shows up in the comparison.
            sent.emplace_back(report->type(), path == report->properties().end() ? "" : path->second);
        }
        const auto typed = reports->typedReports();
        for (auto report = typed.begin() + static_cast<std::ptrdiff_t>(typedBefore); report != typed.end(); ++report) {
            sent.emplace_back(report->subtype(), report->properties().at("problematic_path"));
        }
        auto wanted = row.reports;
        std::sort(sent.begin(), sent.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(sent, wanted);
    }
    std::sort(expectedOpened.begin(), expectedOpened.end());
    // Compares the complete list and not just membership. Three targets are expected from six
    // rows, so an address that should have been refused or a document opened twice would fail
    // here.
    EXPECT_EQ(opened(), expectedOpened);
    EXPECT_TRUE(proxy.gamePlay().trackedGames().empty());
    EXPECT_FALSE(proxy.isTrackingGame(key));
    EXPECT_TRUE(recorder.all<tolvan::communication::GameLaunchedAction>().empty());
    EXPECT_TRUE(recorder.all<tolvan::communication::SendGameSessionAction>().empty());
}

// A join request always brings up the game's view, then depends on the game's state. A running
// game gets the join passed on, a game that is not running is launched with the connect string,
// and a missing product or unreadable manifest stops there.
TEST_F(ClientCoreProxyOpenedTargetsTest, AJoinRequestShowsTheGameAndJoinsLaunchesOrStopsAsTheGameStands)
{
    const std::string connect = "+connect 10.0.0.7:7777";
    const auto primaryWith = [](const std::string& arguments) {
        return R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", "path": "bin/game", )"
               R"("arguments": ")" +
               arguments + R"("})";
    };
    struct Row {
        std::string id;
        bool installed;
        std::string tasks;  // empty: no mini-manifest
        bool readable;      // the mini-manifest loads
        bool running;
        std::vector<std::string> lines;
        // For row 25 the play task's own arguments come first and the connect string follows after
        // a space. Row 26 has none of its own, so the result is the connect string without a
        // leading space.
        tolvan::fundamentals::Optional<std::string> launchedArguments;  // empty: no launch
        bool joined;
    };
    const std::string unreadable = "found, but joining multiplayer match failed because the mini-manifest failed to be "
                                   "loaded. ";
    const std::vector<Row> rows{
        {"21", false, "", false, false, {"Product '21' was not found, displaying game view."}, {}, false},
        {"22",
         true,
         primaryWith(""),
         true,
         true,
         {"Product '22' is already running. Sending join game notification to Comm Service."},
         {},
         true},
        {"23", true, "", false, false, {"Product '23' " + unreadable}, {}, false},
        // The loader refuses a primary play task whose file is missing.
        {"24",
         true,
         R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", "path": "bin/absent"})",
         false,
         false,
         {"Product '24' " + unreadable, "Primary Play Task is invalid."},
         {},
         false},
        {"25", true, primaryWith("-windowed -a"), true, false, {}, std::string("-windowed -a " + connect), false},
        {"26", true, primaryWith(""), true, false, {}, connect, false},
    };
    for (const auto& row : rows) {
        if (row.installed) {
            // The products are installed before the core starts. The readable flag doubles as
            // storePlayTasks, because converting a manifest that cannot be loaded would fail here
            // and not in the code being tested.
            installWithTasks(row.id, row.tasks, row.readable);
        }
    }
    startCore();
    // Keeps the tracked game alive beyond its own row. It is declared inside the test, so it is
    // gone before the fixture destroys the proxy it refers to.
    std::vector<std::unique_ptr<proxy_test::TrackedTestGame>> running;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const GameReleaseKey key(ProductId(row.id));
        if (row.running) {
            running.push_back(std::make_unique<proxy_test::TrackedTestGame>(proxy.gamePlay(), commService, key,
                                                                            installFolder(row.id)));
        }
        // Joins and shown views accumulate over the rows, so each row is judged by the increase
        // since this point.
        const auto joinsBefore = commService.joinGameRequests().size();
        const auto viewsBefore = recorder.all<tolvan::frontend_communication::ShowGameViewAction>().size();
        const tolvan::service_library::LogCapture capture(8, {"OperationExecutor"});
        proxy.handleJoinMultiplayerMatchRequest(
            tolvan::ui::MultiplayerSessionInfo{ProductId(row.id), "tolvan-quest-client", connect, 9001ULL});
        EXPECT_TRUE(capture.contains("Join multiplayer game request received with product ID '" + row.id +
                                     "', game client ID'tolvan-quest-client', inviter's user ID '9001', and "
                                     "connect string '" +
                                     connect + "'."));
        for (const auto& line : row.lines) {
            EXPECT_TRUE(capture.contains(line)) << line;
        }
        const auto launched = "The game 'qov_" + row.id + "' is pending launch.";
        // The view is awaited in each row, even when the join fails. The pending launch is awaited
        // only where arguments are expected, as in the other rows it would never come.
        ASSERT_TRUE(pump([&] {
            return recorder.all<tolvan::frontend_communication::ShowGameViewAction>().size() == viewsBefore + 1 &&
                   (!row.launchedArguments || capture.contains(launched));
        }));
        // Also proves the negative: a row without expected arguments must not have launched
        // anything by the time its view was shown.
        EXPECT_EQ(capture.count(launched), row.launchedArguments ? 1u : 0u);
        const auto* view = recorder.all<tolvan::frontend_communication::ShowGameViewAction>().back();
        EXPECT_EQ(view->key(), key);
        EXPECT_EQ(capture.count("operation 'Run Play-task launch request for qov_" + row.id + "'"),
                  row.launchedArguments ? 1u : 0u);
        const auto joins = commService.joinGameRequests();
        // An ASSERT because the checks below read the last join, which would be missing or belong
        // to an earlier row if the count were wrong.
        ASSERT_EQ(joins.size(), joinsBefore + (row.joined ? 1 : 0));
        if (row.joined) {
            EXPECT_EQ(joins.back().inviterId, 9001ULL);
            EXPECT_EQ(joins.back().gameClientId, "tolvan-quest-client");
            EXPECT_EQ(joins.back().connectString, connect);
        }
        if (row.launchedArguments) {
            // The play task's file runs in the install folder with the join's arguments as one.
            EXPECT_TRUE(capture.contains("Trying to launch the game: Tolvan Quest (qov_" + row.id + ")."));
            const auto run = gameRun(std::filesystem::path(installFolder(row.id)) / "bin" / "game");
            ASSERT_FALSE(run.empty());
            EXPECT_EQ(run.at("argv[1]"), *row.launchedArguments);
            EXPECT_EQ(run.at("cwd"), installFolder(row.id));
            EXPECT_TRUE(proxy.isTrackingGame(key));
        }
    }
}

// Focusing a game checks it for updates only if it belongs to the store and is installed. The
// cases are first put directly to visit(), where the result can be read at once, and then one goes
// through the queue.
TEST_F(ClientCoreProxyOpenedTargetsTest, AFocusedGameIsCheckedOnlyWhenItIsAnInstalledStoreGame)
{
    installWithTasks("25", R"({"type": "FileTask", "category": "game", "isPrimary": true, "name": "Play", )"
                           R"("path": "bin/game"})");
    startCore();
    // Other events, such as a finished session, record checks in the same list. Filtering by the
    // reason keeps them out of the counts.
    const auto focusChecks = [this] {
        std::vector<std::string> found;
        for (const auto& check : recordedChecks()) {
            if (check.starts_with("GameFocused command|")) {
                found.push_back(check);
            }
        }
        return found;
    };
    struct Row {
        std::string key;
        std::string line;  // empty: nothing is logged of the check
        std::vector<std::string> checks;
    };
    const std::vector<Row> rows{
        {"generic_25", "", {}},
        {"qov_27", "Skipping SingleProductCheck for product '27' as it is not installed.", {}},
        {"qov_25", "", {"GameFocused command|25|0"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const auto before = focusChecks().size();
        const tolvan::service_library::LogCapture capture;
        proxy.visit(tolvan::communication::GameFocusedAction(GameReleaseKey(row.key)));
        // The skip message is expected once for a store game that is not installed. A game from
        // elsewhere is passed over without a word, and so is a check that goes ahead.
        EXPECT_EQ(capture.count("SingleProductCheck"), row.line.empty() ? 0u : 1u);
        if (!row.line.empty()) {
            EXPECT_TRUE(capture.contains(row.line));
        }
        const auto checks = focusChecks();
        // Takes only the checks added by this row. The same list is indexed from before, so the
        // subtraction is valid even when nothing was added and the range is empty.
        EXPECT_EQ(std::vector<std::string>(checks.begin() + static_cast<std::ptrdiff_t>(before), checks.end()),
                  row.checks);
    }
    // The pages' game-message handler publishes the action; the proxy visits it.
    tolvan::communication::ActionPublisher pages;
    pages.publishAction<tolvan::communication::GameFocusedAction>(GameReleaseKey(ProductId("25")));
    // One check came from the last row and the second comes from the published action. The pump is
    // needed because the action waits in a queue until the proxy handles it.
    ASSERT_TRUE(pump([&] { return focusChecks().size() == 2; }));
    EXPECT_EQ(focusChecks().back(), "GameFocused command|25|0");
}

}  // namespace
}  // namespace TolvanClient
