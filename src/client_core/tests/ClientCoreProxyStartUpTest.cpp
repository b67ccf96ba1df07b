/*
 * Checks how a ClientCoreProxy starts its core, what it wires up on the way and what it leaves
 * behind when it shuts down. Two plain tests cover rules that need no proxy; the others start one
 * over a prepared product database, with settings or a launcher game in place beforehand, since
 * the start reads them. After that they send actions, emit signals of the core's parts or request
 * the shutdown. Work handed to the core or the pages finishes later, so pump runs until the
 * expected state, log line or action appears. Process-wide settings are saved and restored around
 * the tests that change them.
 */
#include "client/app/QovActionReceiver.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "client_core/internals/ProxyInitialization.h"
#include "cloud_storage/CloudSavesSynchronizer.h"
#include "cloud_storage/CloudSavesSynchronizerFacade.h"
#include "communication/ActionPublisher.h"
#include "communication/Actions.h"
#include "data_pieces/DataPieceQuerySource.h"
#include "frontend_communication/OverlaysMessenger.h"
#include "fundamentals/Constants.h"
#include "game_tracking/GamePlay.h"
#include "game_tracking/internals/KeptGameSessions.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/Preferences.h"
#include "process_launching/Pid.h"
#include "product_management/InstalledProducts.h"
#include "product_management/UpdateCheckMode.h"
#include "product_modification/ProductState.h"
#include "service_library/LogCapture.h"
#include "test_support/FileContents.h"
#include "test_support/LoggedLines.h"
#include "test_support/TestBuild.h"
#include "user_library/GamePiecesSink.h"
#include "website_data/UserDataMonitor.h"

#include "ProxyStoreFixture.h"
#include "test_support/ManualClock.h"

#include "ProxyTestSupport.h"
#include "TrackedTestGame.h"
#include "authentication/OnlineStateMonitor.h"
#include "cloud_storage/CloudSyncAttribute.h"
#include "fundamentals/ScopeExecutor.h"
#include "preferences/ConfigurationProvider.h"
#include <tolvan_communication_service.pb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::data_pieces::PieceResponsePriority;
using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::user_library::GamePiecesSink;

// Runs the rule alone: first without overrides, where the defaults come back and nothing is
// logged, then with two, and last with incomplete defaults.
TEST(ProxyInitializationRulesTest, OnlyTheConfiguredSinkTimeOutsReplaceTheDefaultsAndEachIsLogged)
{
    const auto& defaults = GamePiecesSink::defaultPrioritySettings_;
    {
        const tolvan::service_library::LogCapture log;
        EXPECT_EQ(proxy_initialization::gamePiecesSinkSettings(defaults, {}), defaults);
        EXPECT_FALSE(log.contains("Overriding game pieces sink"));
    }
    // The position selects the priority: entry 0 is applied to Low and entry 2 to High. A field
    // left unset keeps the default.
    proxy_initialization::SinkTimeoutOverrides overrides;
    overrides[0].lastAdd = std::chrono::milliseconds(7);
    overrides[2].totalWait = std::chrono::milliseconds(9000);
    const tolvan::service_library::LogCapture log;
    const auto settings = proxy_initialization::gamePiecesSinkSettings(defaults, overrides);

    // A copy of the defaults with just the two overridden numbers changed, so the comparison also
    // proves that all other time-outs were left alone.
    auto expected = defaults;
    expected.at(PieceResponsePriority::Low).lastAddTimeoutMs = 7;
    expected.at(PieceResponsePriority::High).totalWaitTimeoutMs = 9000;
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(log.count("Overriding game pieces sink 'last add timeout' for priority=Low. New timeout: 7ms."), 1U);
    EXPECT_EQ(log.count("Overriding game pieces sink 'total wait timeout' for priority=High. New timeout: 9000ms."),
              1U);
    // The two lines above are the only ones: fields without an override are not logged.
    EXPECT_EQ(log.count("Overriding game pieces sink"), 2U);

    auto withoutNormal = defaults;
    withoutNormal.erase(PieceResponsePriority::Normal);
    // Nothing overrides Normal here, yet its absence throws. The defaults must therefore hold that
    // priority whether or not it is configured.
    EXPECT_THROW(proxy_initialization::gamePiecesSinkSettings(withoutNormal, overrides), std::out_of_range);
}

TEST(ProxyInitializationRulesTest, OnlyAStoreGameWithAFolderIsImportedInLauncherMode)
{
    struct Row {
        const char* key;
        const char* path;
        bool imported;
    };
    // Both conditions are needed. The steam_42 row has a folder but the wrong platform, and the
    // last row has the right platform but an empty path.
    const std::vector<Row> rows = {
        {"qov_1207", "/games/Tolvan Game", true},
        {"steam_42", "/games/Tolvan Game", false},
        {"qov_1207", "", false},
    };
    for (const auto& row : rows) {
        tolvan::ui::LauncherModeProduct product;
        product.releaseKey = GameReleaseKey(std::string(row.key));
        product.gamePath = row.path;
        EXPECT_EQ(proxy_initialization::importsLauncherProduct(product, {}), row.imported)
            << row.key << " '" << row.path << "'";
    }
}

class ClientCoreProxyStartUpTest : public proxy_test::ProxyFixture {
protected:
    ~ClientCoreProxyStartUpTest() override
    {
        // The file exists only if a test wrote it. The overload with an error code keeps a failed
        // removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(tolvan::fundamentals::constants::globalConfigurationFilePath, ignored);
    }

    using SingleCheck = core_test::SingleCheckRecorder::Check;
    // Collects the single product checks in place of the core's own, once startRecordingChecks has
    // installed it.
    core_test::SingleCheckRecorder checks;

    // Like startProxy, but with the recorder put into the core's parts while they are assembled,
    // before the core can ask for a check.
    void startRecordingChecks(tolvan::fundamentals::Optional<tolvan::ui::LauncherModeProduct> launcher = {})
    {
        startProxy(std::move(launcher), {},
                   [this](ClientCoreProxyParts& parts) { parts.coreParts.singleCheck = checks.callable(); });
    }
};

TEST_F(ClientCoreProxyStartUpTest, TheInitialisationBuildsThePieceSchedulersOverTheConfiguredSinkAndTheShutDownEndsThem)
{
    // Written before the proxy is created and the core started, so that the initialisation finds
    // the value.
    tolvan::test_support::writeFileContents(tolvan::fundamentals::constants::globalConfigurationFilePath,
                                            R"({"gamePiecesSinkLastAddTimeoutHigh": 5})");
    const tolvan::service_library::LogCapture log;
    createProxy();
    // Creating the proxy is not enough; the scheduler appears with the core's initialisation.
    EXPECT_EQ(proxy->gamesPiecesRequestScheduler(), nullptr);
    proxy->startClientCore(*http, pauseSignal, queue);
    ASSERT_TRUE(pump([this] { return proxy->isCoreInitialized(); }));
    EXPECT_NE(proxy->gamesPiecesRequestScheduler(), nullptr);
    EXPECT_EQ(log.count("Overriding game pieces sink 'last add timeout' for priority=High. New timeout: 5ms."), 1U);
    // Only the last add timeout of High is configured, so a second line would mean that a default
    // was taken for an override.
    EXPECT_EQ(log.count("Overriding game pieces sink"), 1U);
    EXPECT_TRUE(log.contains("Core initialization sequence complete"));
    proxy->enableDesktopNotifications();
    ASSERT_NE(proxy->desktopNotifications(), nullptr);

    proxy->handleRequestShutdown();
    // The scheduler and the notifications are gone as soon as the request returns, while the core
    // itself is taken down later and has to be waited for.
    EXPECT_EQ(proxy->gamesPiecesRequestScheduler(), nullptr);
    EXPECT_EQ(proxy->desktopNotifications(), nullptr);
    ASSERT_TRUE(pump([this] { return !proxy->isCoreConstructed(); }));
}

// The play time of a game still running when the client quits is stored as a session ending then,
// while the core's sub-systems still run, so it is uploaded at a later start. It is kept once: as
// its row, or, where the tracker has written the play's running line to the kept sessions' file by
// the time the stop stores the play (a busy machine), as that file's ended line, which replaces the
// running line and which the next start makes the row; never both, never neither, and no running
// line is left to count it again. The client's user is the game's, as in the client.
TEST_F(ClientCoreProxyStartUpTest, TheShutDownStoresTheRunningGamesSessionsBeforeTheCoreStops)
{
    auto& preferences = tolvan::preferences::Preferences::Instance();
    const bool tracking = preferences.featureGameTimeTracking();
    preferences.setFeatureGameTimeTracking(true);
    auto& user = tolvan::website_data::UserDataMonitor::Instance();
    const auto previousUser = user.userId();
    user.setUserId(proxy_test::trackedTestGameUserId);
    // Runs when the test is left, also through a failed assertion, so neither the user nor the
    // tracking preference leaks into other tests.
    const tolvan::fundamentals::ScopeExecutor restore("restore the user and the tracking", [&] {
        user.setUserId(previousUser);
        preferences.setFeatureGameTimeTracking(tracking);
    });
    tolvan::test_support::ManualSteadyClock gameClock;
    // The play time is measured with this clock, which moves only when the test advances it. The
    // stored duration therefore does not depend on how long the test takes.
    startProxy({}, {}, [&gameClock](ClientCoreProxyParts& parts) { parts.gameClock = &gameClock; });
    const GameReleaseKey key(ProductId("1207"));
    proxy_test::TrackedTestGame game(proxy->gamePlay(), commService, key, m_folder / "game1207");
    // The tracker must know the game before the clock moves; time that passes before the play has
    // begun would not be counted as its duration.
    ASSERT_TRUE(pump([&] { return game.hasStarted() && proxy->gamePlay().gameTime().count(key) == 1; }));
    gameClock.advance(std::chrono::minutes(25));
    const tolvan::service_library::LogCapture log;
    proxy->handleRequestShutdown();
    ASSERT_TRUE(pump([this] { return !proxy->isCoreConstructed(); }));
    EXPECT_TRUE(log.contains("Storing game session duration of 25 minute(s) for product qov_1207"));
    // The shutdown has ended the core's work, so the database is opened again to read what was
    // stored.
    reopenDatabase();
    Poco::Data::Statement select(session());
    select << "SELECT gameReleaseKey, timeInGame FROM PendingGameSessions WHERE userId = "
           << proxy_test::trackedTestGameUserId;
    select.execute();
    Poco::Data::RecordSet records(select);
    const auto rows = tolvan::test_support::joinedRecordRows(records);
    namespace kept_sessions = tolvan::game_tracking::internals;
    const auto path = kept_sessions::keptGameSessionsPath();
    // A file that was never written is parsed as empty text, which gives no sessions. That is the
    // normal outcome when the play was stored as a row.
    auto file = kept_sessions::parseKeptGameSessions(
        std::filesystem::exists(path) ? tolvan::test_support::readFileContents(path) : std::string());
    kept_sessions::foldEndedGameSessions(file);
    std::vector<std::string> kept;
    for (const auto& line : file.sessions) {
        // User, key and minutes separated by bars. The row from the database lacks the user, as
        // the query already filters by it.
        kept.push_back(std::to_string(line.userId) + "|" + line.session.releaseKey.str() + "|" +
                       std::to_string(line.session.duration.count()));
    }
    const std::vector<std::string> row{"qov_1207|25"};
    const std::vector<std::string> line{std::to_string(proxy_test::trackedTestGameUserId) + "|qov_1207|25"};
    // Accepts exactly one of the two places: the row "qov_1207|25" with no kept line, or the kept
    // line with no row. Both at once would count the play twice, and neither would lose it.
    EXPECT_TRUE((rows == row && kept.empty()) || (rows.empty() && kept == line))
        << "rows " << testing::PrintToString(rows) << ", kept " << testing::PrintToString(kept) << "\n"
        << tolvan::test_support::loggedText(log);
    EXPECT_TRUE(file.running.empty()) << tolvan::test_support::loggedText(log);
    EXPECT_TRUE(file.unread.empty());
}

// Launcher-mode starts for game 1207, whose builds the local CDN serves.
class ClientCoreProxyLauncherImportTest : public proxy_test::ProxyStoreFixture {
protected:
    // The cached mini-manifest goes first, because the cache lives as long as the process. The
    // extra file must be in the repository before the build is made from it, and the build must
    // exist before it is served.
    ClientCoreProxyLauncherImportTest()
    {
        tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId("1207"));
        repository.depots[0].files.push_back({"a.bin", "bytes of a.bin"});
        m_build = std::make_unique<tolvan::test_support::TestBuild>(cdn, repository);
        serve(*m_build);
        serveStoreDetailsOf1207();
    }
    ~ClientCoreProxyLauncherImportTest() override
    {
        // The import may have cached the manifest from this test's folder; another test using 1207
        // must not see it.
        tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId("1207"));
    }

    // A copy of the game with its mini-manifest, launched from there.
    tolvan::ui::LauncherModeProduct launcherFor(const std::filesystem::path& folder, bool withGame) const
    {
        if (withGame) {
            tolvan::test_support::writeFileContents(folder / "Contents" / "Resources" / "qovgame-1207.info",
                                                    tasks_test::taskTestMiniManifest("1207", "Tolvan Game"));
            tolvan::test_support::writeFileContents(folder / "game.dat", gameBytes);
        } else {
            // The folder exists but is empty, so the import fails because no game is in it and not
            // because the path is missing.
            std::filesystem::create_directories(folder);
        }
        tolvan::ui::LauncherModeProduct launcher;
        launcher.releaseKey = GameReleaseKey(std::string("qov_1207"));
        launcher.gamePath = folder.string();
        return launcher;
    }

    // A pointer because the build can only be constructed in the constructor's body, after the
    // repository has been changed.
    std::unique_ptr<tolvan::test_support::TestBuild> m_build;
};

// The core's loading task tries the folder first; the proxy tries once more once the core runs and
// logs what stopped it, and the start goes on.
TEST_F(ClientCoreProxyLauncherImportTest, ALauncherGameMissingFromItsFolderIsTriedOnceMoreAndItsFailureLogged)
{
    const auto folder = m_folder / "Missing Game";
    const auto launcher = launcherFor(folder, false);
    const tolvan::service_library::LogCapture log;
    startProxy(launcher);
    EXPECT_EQ(log.count("Trying to import offline product at path '" + folder.string() + "', with id: qov_1207"), 1U);
    EXPECT_EQ(log.count("productId that was passed as client argument (qov_1207) could not be imported from " +
                        folder.string() + ". Result: NoProductAtPath"),
              1U);
    // A failed import leaves no half-added game behind, and the next line shows that the start was
    // still completed.
    EXPECT_FALSE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    EXPECT_TRUE(log.contains("Core initialization sequence complete"));
}

// The game found in its folder is added to the installed games once the core runs.
TEST_F(ClientCoreProxyLauncherImportTest, ALauncherGameFoundInItsFolderIsImported)
{
    const auto folder = m_folder / "Tolvan Game";
    const auto launcher = launcherFor(folder, true);
    const tolvan::service_library::LogCapture log;
    startProxy(launcher);
    EXPECT_EQ(log.count("Trying to import offline product at path '" + folder.string() + "', with id: qov_1207"), 1U);
    EXPECT_FALSE(log.contains("could not be imported from"));
    // Asserted because the product is looked up on the next line.
    ASSERT_TRUE(tolvan::product_management::InstalledProducts::Instance().hasProduct(ProductId("1207")));
    // The game is taken over where it lies: its install path is the folder it was launched from.
    EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().product(ProductId("1207")).installPath(),
              folder.string());
}

TEST_F(ClientCoreProxyLauncherImportTest, ALauncherGameAlreadyInstalledIsNotImportedAgain)
{
    const auto folder = m_folder / "Tolvan Game";
    const auto launcher = launcherFor(folder, true);
    // The folder also holds a complete game, so an import would succeed if it were tried. Only the
    // stored product keeps it from happening.
    core_test::storeInstalledProduct(session(), "1207", folder.string());
    reopenDatabase();
    const tolvan::service_library::LogCapture log;
    startProxy(launcher);
    EXPECT_FALSE(log.contains("Trying to import offline product"));
    EXPECT_TRUE(log.contains("Core initialization sequence complete"));
}

TEST_F(ClientCoreProxyStartUpTest, ALauncherGameOfAnotherPlatformIsNotImported)
{
    tolvan::ui::LauncherModeProduct launcher;
    launcher.releaseKey = GameReleaseKey(std::string("steam_42"));
    launcher.gamePath = (m_folder / "Other").string();
    const tolvan::service_library::LogCapture log;
    startProxy(launcher);
    // An attempt is logged even when it fails, as for the game missing from its folder, so the
    // absent line means that the key alone ruled the import out.
    EXPECT_FALSE(log.contains("Trying to import offline product"));
    EXPECT_TRUE(log.contains("Core initialization sequence complete"));
}

// Sends two actions through the proxy's receiver: one has to come out as an action for the pages,
// the other as a request to the core's uninstaller.
TEST_F(ClientCoreProxyStartUpTest, TheActionReceiversRequestsReachThePagesAndTheCore)
{
    startRecordingChecks();
    const GameReleaseKey key(ProductId("1207"));
    const tolvan::service_library::LogCapture log;
    auto& receiver = proxy->actionReceiver();
    receiver.handleAction(tolvan::communication::QovStartInstallationFlowAction(key));
    EXPECT_TRUE(log.contains("Showing InstallationScreen for productId 1207"));
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::ShowInstallationScreenAction>().empty(); }));
    EXPECT_EQ(recorder.all<tolvan::communication::ShowInstallationScreenAction>().front()->key(), key);

    receiver.handleAction(tolvan::communication::QovUninstallGameAction(key, true));
    // Either line shows that the request arrived. Which one appears depends on whether the
    // uninstaller is still busy, and this test does not settle that.
    ASSERT_TRUE(pump([&log] {
        return log.contains("(1207) uninstallation; launchedExternally: false, removeSaves: true.") ||
               log.contains("(1207) uninstallation because subsystem uninstaller is busy");
    }));
}

// A game updated automatically is checked at once when automatic updates are switched back on:
// the setting reaches the controller and its request the core.
TEST_F(ClientCoreProxyStartUpTest, AutomaticUpdatesSwitchedOnAskTheCoreToCheckEachAutoUpdatedGame)
{
    core_test::storeInstalledProduct(session(), "1207", (m_folder / "Games" / "Tolvan Game").string());
    // Installed as well but with its own automatic updates off, so it must be missing from the
    // checks below.
    core_test::storeInstalledProduct(session(), "1208", (m_folder / "Games" / "Other").string(), {},
                                     tolvan::product_modification::ProductInstallationState::Installed, false);
    reopenDatabase();
    startRecordingChecks();
    tolvan::communication::ActionPublisher publisher;
    // Published as an action, not handed to the proxy directly, so the whole way from the changed
    // setting to the core is covered.
    publisher.publishAction(std::make_unique<tolvan::communication::FeatureAutoUpdateGamesChangedAction>(true));
    ASSERT_TRUE(pump([this] { return !checks.all().empty(); }));
    // Only 1207 is checked, with ForceUpdate, so the update may begin at once and does not wait
    // for the next regular check.
    EXPECT_EQ(checks.all(),
              std::vector<SingleCheck>{SingleCheck("auto-update setting changed", "1207",
                                                   tolvan::product_management::UpdateCheckMode::ForceUpdate)});
}

TEST_F(ClientCoreProxyStartUpTest, ARetriedCloudSyncReportsItsProgressAndAnAbortReachesTheSynchroniser)
{
    namespace cs = tolvan::protocols::communication_service;
    // Printed when the synchronisation does not finish, which says where it stopped.
    const tolvan::service_library::LogCapture retryLog;
    auto& preferences = tolvan::preferences::Preferences::Instance();
    const bool cloudSaves = preferences.featureCloudSaves();
    preferences.setFeatureCloudSaves(true);
    const auto saves = m_folder / "saves";
    core_test::storeInstalledProduct(session(), "1207", (m_folder / "Games" / "Tolvan Game").string());
    core_test::storeCloudSaves(session(), "1207", saves);
    // The only save file, present locally and not yet remotely, so a successful synchronisation
    // has to upload it.
    tolvan::test_support::writeFileContents(saves / "a.sav", "saved at home");
    reopenDatabase();
    useCommServiceStandIn();
    startProxy();
    // The synchroniser asks the service for a signed-in user only; the test connects the link.
    tolvan::authentication::OnlineStateMonitor::Instance().handleSignInSuccess();
    // The online state is shared by the whole process; this resets it even if an assertion ends
    // the test early.
    const tolvan::fundamentals::ScopeExecutor signOut(
        "sign out", [] { tolvan::authentication::OnlineStateMonitor::Instance().handleAuthLost(); });
    link().start("", "", "");
    // The synchroniser hears of the connection by the link's signal, which can follow the link's own
    // state: a retry before it fails as a sync without the service.
    ASSERT_TRUE(
        pump([this] { return link().isConnected() && core().cloudSavesSynchronizer().synchronizer().isConnected(); }));
    const GameReleaseKey key(ProductId("1207"));
    auto& receiver = proxy->actionReceiver();
    receiver.handleAction(tolvan::communication::QovRetryCloudSyncAction(key));
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::SendCloudSyncFinishAction>().empty(); }))
        << tolvan::test_support::loggedText(retryLog);
    std::vector<std::uint32_t> progress;
    for (const auto* update : recorder.all<tolvan::communication::SendCloudSyncUpdateAction>()) {
        EXPECT_EQ(update->key(), key);
        progress.push_back(update->progress());
    }
    // Asserted because back must not be called on an empty list. The number of updates is left
    // open; only the last one has to be 100.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100U);
    EXPECT_EQ(serviceStandIn->storage.remoteFile("client-1207", "saves", "a.sav"), "saved at home");
    // The request list is kept after the synchronisation has ended, so it can show that a single
    // one was made and that it was marked as a retry.
    const auto requests = core().cloudSavesSynchronizer().requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].productId, ProductId("1207"));
    EXPECT_TRUE(requests[0].retry);
    // A wait of zero seconds is enough: the synchronisation has finished, so its start request
    // must already have arrived.
    const auto frame = serviceStandIn->standIn.waitForFrame(1, 51, std::chrono::seconds(0));
    ASSERT_TRUE(frame);
    cs::StartStorageSynchronizationRequest sent;
    ASSERT_TRUE(sent.ParseFromString(frame->content));
    EXPECT_EQ(sent.policy(), cs::SYNCHRONIZATION_POLICY_FAIL_ON_CONFLICT);
    // The expected flags are derived from the same configuration switch that the client reads, so
    // the check holds with the switch on or off.
    EXPECT_EQ(sent.modifier_flags(),
              static_cast<std::uint32_t>(tolvan::cloud_storage::flagsForLocalDeletion(
                  tolvan::preferences::ConfigurationProvider::instance().isCloudSyncLocalFileDeletionEnabled())));
    EXPECT_FALSE(core().cloudSavesSynchronizer().isSyncInProgress(ProductId("1207")));

    // A game that is not installed is refused without a synchronisation.
    const tolvan::service_library::LogCapture log;
    receiver.handleAction(tolvan::communication::QovRetryCloudSyncAction(GameReleaseKey(ProductId("1300"))));
    ASSERT_TRUE(pump(
        [&log] { return log.contains("Cannot retry CloudSync for product '1300', because it is not installed."); }));
    // Still the one request for 1207; the refused product never reached the synchroniser's list.
    EXPECT_EQ(core().cloudSavesSynchronizer().requests().size(), 1U);
    // Nothing runs any more: the abort is only logged.
    receiver.handleAction(tolvan::communication::QovCloudSyncAbortAction(key));
    EXPECT_TRUE(log.contains("Trying to abort cloud sync for product '1207' but no sync is in progress."));
    preferences.setFeatureCloudSaves(cloudSaves);
}

// The game-time timer always runs once the core is up; the cloud-save timer only with the feature on.
class ClientCoreProxyStartUpTimersTest : public ClientCoreProxyStartUpTest, public testing::WithParamInterface<bool> {
protected:
    // The preference is remembered before the test body sets its own value, and the destructor
    // writes it back.
    ClientCoreProxyStartUpTimersTest() : m_cloudSaves(tolvan::preferences::Preferences::Instance().featureCloudSaves())
    {
    }
    ~ClientCoreProxyStartUpTimersTest() override
    {
        tolvan::preferences::Preferences::Instance().setFeatureCloudSaves(m_cloudSaves);
    }

    const bool m_cloudSaves;
};

// Runs once with cloud saves off and once with them on. The preference is set before the core
// starts because the initialisation decides by it which timers to create.
TEST_P(ClientCoreProxyStartUpTimersTest, TheInitialisationStartsTheGameTimeSyncAndTheCloudSyncOnlyWhenSwitchedOn)
{
    tolvan::preferences::Preferences::Instance().setFeatureCloudSaves(GetParam());
    createProxy();
    // Creating the proxy alone starts no timer; it comes with the initialisation.
    EXPECT_FALSE(proxy->hasPeriodicGameTimeSyncTimer());
    proxy->startClientCore(*http, pauseSignal, queue);
    ASSERT_TRUE(pump([this] { return proxy->isCoreInitialized(); }));
    EXPECT_TRUE(proxy->hasPeriodicGameTimeSyncTimer());
    EXPECT_EQ(proxy->hasPeriodicCloudStorageSyncTimer(), GetParam());

    proxy->handleRequestShutdown();
    // The cloud timer is already gone when the request returns. The game-time timer is looked at
    // only after the core has been taken down.
    EXPECT_FALSE(proxy->hasPeriodicCloudStorageSyncTimer());
    ASSERT_TRUE(pump([this] { return !proxy->isCoreConstructed(); }));
    EXPECT_FALSE(proxy->hasPeriodicGameTimeSyncTimer());
}

// Gives false and then true as the parameter.
INSTANTIATE_TEST_SUITE_P(CloudSavesSwitch, ClientCoreProxyStartUpTimersTest, testing::Bool());

// The synchroniser reports on its own thread; each report reaches the proxy through the core's queue.
TEST_F(ClientCoreProxyStartUpTest, TheSynchronisersReportsReachTheProxyThroughTheCore)
{
    namespace communication_service = tolvan::protocols::communication_service;
    using tolvan::service_message_interchange::CloudSyncContext;
    core_test::storeInstalledProduct(session(), "1207", (m_folder / "Games" / "Tolvan Game").string());
    reopenDatabase();
    startProxy();
    auto& synchronizer = core().cloudSavesSynchronizer().synchronizer();
    const GameReleaseKey key(ProductId("1207"));
    const tolvan::service_library::LogCapture log;

    // Emitted by the test in place of a real synchronisation, so the result can be chosen freely.
    // SyncDisabled must still be reported to the pages as a finish.
    emit synchronizer.cloudSyncFinished(ProductId("1207"), communication_service::SYNCHRONIZATION_MODIFIER_NONE,
                                        tolvan::service_message_interchange::CloudSyncResult::SyncDisabled);
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::SendCloudSyncFinishAction>().empty(); }));
    EXPECT_EQ(recorder.all<tolvan::communication::SendCloudSyncFinishAction>().front()->key(), key);
    // Waited for separately, since the action for the pages and this log line need not appear at
    // the same moment.
    ASSERT_TRUE(pump([&log] {
        return log.contains("Cloud sync disabled. Will not change last cloud sync success or failure timestamps.");
    }));

    // Signed out, the game's details cannot be fetched: the dialog is decided without them.
    emit synchronizer.cloudSyncConflict(ProductId("1207"), CloudSyncContext::GameStart, tolvan::fundamentals::nullOpt);
    // The text stops after "context=", so the wait does not depend on how the context is written.
    ASSERT_TRUE(pump([&log] { return log.contains("Cloud sync conflict: product=1207, context="); }));

    struct Row {
        const char* what;
        std::function<void()> report;
        std::string line;
    };
    // Product 1300 is not stored as installed, so neither of its dialogs is shown and each report
    // ends in its own log line.
    const std::vector<Row> rows{
        {"conflict",
         [&synchronizer] {
             emit synchronizer.cloudSyncConflict(ProductId("1300"), CloudSyncContext::GameEnd,
                                                 tolvan::fundamentals::nullOpt);
         },
         "The cloud sync conflict of product '1300' is not shown"},
        {"quota",
         [&synchronizer] {
             emit synchronizer.cloudSyncQuotaExceeded(ProductId("1300"), CloudSyncContext::GameEnd,
                                                      tolvan::fundamentals::nullOpt);
         },
         "The cloud sync quota dialog of product '1300' is not shown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.report();
        // Read without pumping: the refusal has to be logged by the time the emit returns. A count
        // of 1 also rules out a second line.
        EXPECT_EQ(log.count(row.line), 1U);
    }
}

// The game tracker names the game of the process an overlay is attached to; the messenger keeps it
// until attaching fails, and texts for overlays reach the processes it keeps.
TEST_F(ClientCoreProxyStartUpTest, TheTrackersOverlayAttachingReachesTheMessenger)
{
    // The core is never started here; the connection between tracker and messenger exists as soon
    // as the proxy does.
    createProxy();
    using tolvan::process_launching::Pid;
    auto& gamePlay = proxy->gamePlay();
    auto& messenger = proxy->overlaysMessenger();
    // Sends a text to the overlays and returns the processes it went to. Sends of earlier calls
    // stay in the list, so they are told apart by the text, which must differ from call to call.
    const auto reached = [this, &messenger](const std::string& text) {
        messenger.passDataToOverlay(text);
        std::vector<int> pids;
        for (const auto& send : commService.overlaySends()) {
            if (send.text == text) {
                pids.push_back(send.pid.value());
            }
        }
        return pids;
    };
    EXPECT_TRUE(reached("none").empty());
    emit gamePlay.aboutToAttachOverlay(Pid(41), GameReleaseKey(ProductId("1207")));
    // A second game named for the same process is ignored: 41 stays with product 1207, which the
    // closing of 1300 below makes visible.
    emit gamePlay.aboutToAttachOverlay(Pid(41), GameReleaseKey(ProductId("1300")));
    emit gamePlay.aboutToAttachOverlay(Pid(42), GameReleaseKey(ProductId("1300")));
    // Both processes get the text, each once, although 41 was announced twice.
    EXPECT_EQ(reached("two"), (std::vector<int>{41, 42}));
    // A closing game forgets its processes: 41 kept its first game.
    messenger.overlayClosed(ProductId("1300"));
    // Closing 1300 removes 42 only. Had 41 been moved to 1300 by the second announcement, it would
    // be gone too and the list would be empty.
    EXPECT_EQ(reached("first kept"), (std::vector<int>{41}));
    emit gamePlay.failedToAttachOverlay(Pid(41));
    // Process 41 was the last one kept, so after its failure the text reaches nobody.
    EXPECT_TRUE(reached("after failure").empty());
}

}  // namespace
}  // namespace TolvanClient
