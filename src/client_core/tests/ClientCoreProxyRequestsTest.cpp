/*
 * Checks the requests that pages, menus and the application make of a ClientCoreProxy running over
 * a real core. The fixture builds the proxy with two of the core's product checks replaced by
 * recorders and listens to four of its Poco events; each test then starts the core itself, because
 * one of them needs the time before that. Handlers are called directly, and the outcome is read
 * from the recorded checks, the raised events, the captured log and the actions that reach the
 * recorder. Preferences and the online state are process-wide, so they are put back after use.
 */
#include "authentication/OnlineStateMonitor.h"
#include "client_application/ExternalEvents.h"
#include "client_core/ClientCore.h"
#include "client_core/ClientCoreProxy.h"
#include "client_core/jobs/JobQueue.h"
#include "communication/Actions.h"
#include "desktop_notifications/DesktopNotifications.h"
#include "offline_products/MiniManifestContents.h"
#include "preferences/Preferences.h"
#include "service_library/LogCapture.h"

#include "ProxyTestSupport.h"

#include <Poco/Delegate.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TolvanClient {
namespace {

using tolvan::fundamentals::GameReleaseKey;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;

// The single product checks the core was asked for, from any thread.
class RequestedChecks {
public:
    // The check is recorded under the lock because the core may ask for it on a thread other than
    // the one that calls take.
    void add(const std::string& reason, UpdateCheckMode mode)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_checks.emplace_back(reason, mode);
    }
    std::vector<std::pair<std::string, UpdateCheckMode>> take()
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        // Leaves an empty list behind, so each call returns only the checks made since the
        // previous one and a table row never sees those of the row before it.
        return std::exchange(m_checks, {});
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, UpdateCheckMode>> m_checks;
};

// What the proxy raised for the application.
struct RaisedEvents {
    void onPath(const void*, const std::string& path) { paths.push_back(path); }
    void onImportFolder(const void*, const ClientCoreProxy::ImportFolderArgs& args)
    {
        // Joined into one string such as "1207:Tolvan Game", so a single comparison covers both
        // arguments. The product ID is the bare number here, without the "qov_" of a release key.
        importFolders.push_back(args.productId.str() + ":" + args.gameTitle);
    }
    void onAddOfflineGame(const void*, Poco::EventArgs&) { ++addOfflineGame; }
    void onBrowsePath(const void*, std::shared_ptr<tolvan::frontend_communication::BrowsePathRequest>& request)
    {
        // Keeps the shared pointer itself, which lets a test check that the very same request
        // object was passed on.
        browsed.push_back(request);
    }

    std::vector<std::string> paths;
    std::vector<std::string> importFolders;
    int addOfflineGame = 0;
    std::vector<std::shared_ptr<tolvan::frontend_communication::BrowsePathRequest>> browsed;
};

// The remaining page, menu and application requests of a started proxy over its real core.
class ClientCoreProxyRequestsTest : public proxy_test::ProxyFixture {
protected:
    ClientCoreProxyRequestsTest()
    {
        // The lambdas hold their own shared pointers to the recorders. The proxy is the base
        // fixture's and is destroyed after the members of this class, so a check made that late
        // still writes to a living object.
        createProxy({}, {}, [checks = checks, whole = wholeChecks](ClientCoreProxyParts& parts) {
            parts.coreParts.singleCheck = [checks](const std::string& reason, const ProductId&, UpdateCheckMode mode) {
                checks->add(reason, mode);
            };
            parts.coreParts.allProductsCheck = [whole] { ++*whole; };
        });
        proxy->goToPathLocationRequestedEvent += Poco::delegate(&raised, &RaisedEvents::onPath);
        proxy->importFolderEvent += Poco::delegate(&raised, &RaisedEvents::onImportFolder);
        proxy->addOfflineGameEvent += Poco::delegate(&raised, &RaisedEvents::onAddOfflineGame);
        proxy->browsePathEvent += Poco::delegate(&raised, &RaisedEvents::onBrowsePath);
    }

    // Starts the core and pumps until the proxy knows that it is initialised. A failed assertion
    // in here ends only this helper, not the test that called it.
    void startCore()
    {
        proxy->startClientCore(*http, pauseSignal, queue);
        ASSERT_TRUE(pump([this] { return proxy->isCoreInitialized(); }));
    }

    ~ClientCoreProxyRequestsTest() override
    {
        // The delegates point to raised, which is destroyed right after this body while the proxy
        // still exists, so they have to be removed here.
        proxy->goToPathLocationRequestedEvent -= Poco::delegate(&raised, &RaisedEvents::onPath);
        proxy->importFolderEvent -= Poco::delegate(&raised, &RaisedEvents::onImportFolder);
        proxy->addOfflineGameEvent -= Poco::delegate(&raised, &RaisedEvents::onAddOfflineGame);
        proxy->browsePathEvent -= Poco::delegate(&raised, &RaisedEvents::onBrowsePath);
        // The preference belongs to the whole process and the update check test switches it off
        // for one row; later tests start from true again.
        tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(true);
    }

    // The install folder that storeInstalled records for a product: "1207" gives "game1207" inside
    // the test's folder. Expected paths are built with it as well, so both sides agree.
    std::string folderOf(const std::string& id) const { return (m_folder / ("game" + id)).string(); }

    void storeInstalled(const std::string& id, bool autoUpdate = true)
    {
        // The mini-manifests are cached per product for the whole process.
        tolvan::offline_products::MiniManifestContents::removeFromCache(ProductId(id));
        core_test::storeInstalledProduct(session(), id, folderOf(id), {ProductId("1300")},
                                         tolvan::product_modification::ProductInstallationState::Installed, autoUpdate);
        reopenDatabase();
    }

    // Reports the top frame as loaded and waits for the core's job queue. It reads the core, so
    // startCore must have run first.
    void startJobQueue()
    {
        proxy->handleTopFrameLoadedEvent();
        ASSERT_TRUE(pump([this] { return core().isJobQueueInitialized(); }));
    }

    std::shared_ptr<RequestedChecks> checks = std::make_shared<RequestedChecks>();
    // Counts the checks of all products. It is atomic because the core may run the check on
    // another thread while the test reads the number.
    std::shared_ptr<std::atomic<int>> wholeChecks = std::make_shared<std::atomic<int>>(0);
    RaisedEvents raised;
};

TEST_F(ClientCoreProxyRequestsTest, FolderRequestsRaiseTheFolderOfAnInstalledGameOnly)
{
    startCore();
    using tolvan::client_base::FolderType;
    storeInstalled("1207");
    // An empty line means that no log text is checked for the row; the paths are compared in every
    // row.
    struct Row {
        std::string id;
        FolderType type;
        std::vector<std::string> paths;
        std::string line;
    };
    // Only the installation folder of an installed game gives a path. Product 1208 was never
    // stored, and the value 7 is cast to the enumeration to reach the branch for unknown types.
    const std::vector<Row> rows = {
        {"1207", FolderType::Installation, {folderOf("1207")}, ""},
        {"1208", FolderType::Installation, {}, "Show folder request received for not installed product 1208; ignoring"},
        // No mini-manifest tells the game's screenshot folder.
        {"1207", FolderType::Screenshots, {}, ""},
        {"1207", static_cast<FolderType>(7), {}, "Unknown FolderType '7' passed"},
    };
    for (const auto& row : rows) {
        // Captured anew for each row, so a count of 1 belongs to this request alone. The raised
        // paths are cleared for the same reason.
        tolvan::service_library::LogCapture log;
        raised.paths.clear();
        proxy->handleShowFolderRequested(GameReleaseKey(ProductId(row.id)), row.type);
        EXPECT_EQ(raised.paths, row.paths) << row.line;
        if (!row.line.empty()) {
            EXPECT_EQ(log.count(row.line), 1U);
        }
    }
}

TEST_F(ClientCoreProxyRequestsTest, AManualUpdateCheckFollowsTheAutoUpdateSettings)
{
    startCore();
    storeInstalled("1207", true);
    storeInstalled("1208", false);
    const std::string disabled = "manual check for updates (auto-updates disabled)";
    const std::string enabled = "manual check for updates (auto-updates enabled)";
    // The settings for one request and the single check that should come of it, as its reason and
    // its mode.
    struct Row {
        std::string id;
        bool globalAutoUpdate;
        bool force;
        std::pair<std::string, UpdateCheckMode> check;
    };
    // Automatic updates count as enabled only if both the game's own setting and the global one
    // are on. With either off the mode is ForceCheck, whatever the force flag says: 1207 with the
    // global setting off and force on still gets ForceCheck. With both on, force chooses between
    // ForceUpdate and Regular.
    const std::vector<Row> rows = {
        {"1208", true, false, {disabled, UpdateCheckMode::ForceCheck}},
        {"1208", true, true, {disabled, UpdateCheckMode::ForceCheck}},
        {"1207", false, true, {disabled, UpdateCheckMode::ForceCheck}},
        {"1207", true, true, {enabled, UpdateCheckMode::ForceUpdate}},
        {"1207", true, false, {enabled, UpdateCheckMode::Regular}},
    };
    for (const auto& row : rows) {
        tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(row.globalAutoUpdate);
        proxy->handleCheckForUpdates(GameReleaseKey(ProductId(row.id)), row.force);
        // Comparing with a list of one also fails if a request leads to two checks.
        EXPECT_EQ(checks->take(), (std::vector<std::pair<std::string, UpdateCheckMode>>{row.check}))
            << row.id << " " << row.globalAutoUpdate << " " << row.force;
    }

    tolvan::service_library::LogCapture log;
    // A product that is not installed is refused before a check is asked for, even with force set,
    // so the list stays empty.
    proxy->handleCheckForUpdates(GameReleaseKey(ProductId("1")), true);
    EXPECT_EQ(log.count("Ignoring manual check for updates because product '1' is not installed."), 1U);
    EXPECT_TRUE(checks->take().empty());
}

TEST_F(ClientCoreProxyRequestsTest, AnExternalEventBeforeTheCoreIsReadyIsLost)
{
    tolvan::service_library::LogCapture log;
    proxy->handleExternalEvent(std::make_unique<tolvan::client_application::ShowWindowEvent>("first-window"));
    // The fixture has only created the proxy, and without startClientCore there is no core to hand
    // the event to.
    EXPECT_EQ(log.count("Received external event but core is not constructed."), 1U);
    // The core's initialisation reaches the proxy only in its service step.
    proxy->startClientCore(*http, pauseSignal, queue);
    // Nothing has been pumped since the core was started, so the proxy cannot have heard of its
    // initialisation yet and the event is certain to fall into this gap.
    proxy->handleExternalEvent(std::make_unique<tolvan::client_application::ShowWindowEvent>("second-window"));
    EXPECT_EQ(log.count("Received external event but core is not initialized."), 1U);

    ASSERT_TRUE(pump([this] { return proxy->isCoreInitialized(); }));
    ASSERT_TRUE(core().isJobQueueInitialized());
    // The type is deliberately unknown: the log line about it shows that the event was processed,
    // and no window is needed for that.
    proxy->handleExternalEvent(std::make_unique<tolvan::client_application::ShowWindowEvent>("third-window"));
    EXPECT_EQ(log.count("Unhandled window type 'third-window' in the show window event."), 1U);
    // The capture has run since before the first event, so it would also hold a line written when
    // the core became ready.
    EXPECT_EQ(log.count("first-window"), 0U) << "a dropped event is never processed later";
    EXPECT_EQ(log.count("second-window"), 0U) << "a dropped event is never processed later";
}

TEST_F(ClientCoreProxyRequestsTest, ALogoutWhileSignedOutSignsOutOnlyWhenAuthorizedOffline)
{
    startCore();
    auto& online = tolvan::authentication::OnlineStateMonitor::Instance();
    ASSERT_FALSE(core().isSignedIn());
    // The monitor now reports a sign-in although the core has none. That state is not
    // AuthorizedOffline, so the first logout is ignored.
    online.handleSignInSuccess();
    {
        tolvan::service_library::LogCapture log;
        proxy->handleLogoutRequest();
        EXPECT_EQ(log.count("Logout user command ignored, because authorization is already cleared"), 1U);
        EXPECT_EQ(log.count("Signing out."), 0U);
    }
    online.initialize(true);
    ASSERT_EQ(online.state(), tolvan::authentication::OnlineState::AuthorizedOffline);
    // Started by hand so that there is a timer to lose: its absence after the logout shows that
    // signing out stopped it.
    proxy->startPeriodicCloudStorageSyncTimer();
    {
        tolvan::service_library::LogCapture log;
        proxy->handleLogoutRequest();
        EXPECT_EQ(log.count("Logout user received. Signing out."), 1U);
        EXPECT_FALSE(proxy->hasPeriodicCloudStorageSyncTimer());
    }
    // The monitor outlives the fixture, so the offline authorisation must not be left to the next
    // test.
    online.handleAuthLost();
}

// Two requests for product 1, which is not installed, must end in their log lines before the one
// for product 1207 is allowed to add a job.
TEST_F(ClientCoreProxyRequestsTest, AManualUpdateOfAnInstalledGameAddsItsUpdateJobAndOthersAreRefused)
{
    startCore();
    storeInstalled("1207");
    startJobQueue();
    {
        tolvan::service_library::LogCapture log;
        proxy->visit(tolvan::communication::QovUpdateGameAction(GameReleaseKey(ProductId("1"))));
        EXPECT_EQ(log.count("Cannot trigger manual update for product '1': it is not installed."), 1U);
    }
    {
        tolvan::service_library::LogCapture log;
        proxy->handleVerifyGame(ProductId("1"));
        EXPECT_EQ(log.count("Failed to handle game verification for '1'. The product '1' was not found. Failed to "
                            "locate the installed product."),
                  1U);
    }
    // A fresh capture, so the lines counted from here on belong to product 1207 only.
    tolvan::service_library::LogCapture log;
    proxy->visit(tolvan::communication::QovUpdateGameAction(GameReleaseKey(ProductId("1207"))));
    EXPECT_EQ(log.count("Triggering manual update for product '1207'."), 1U);
    EXPECT_EQ(log.count("Failed scheduling update of product"), 0U);
    // Jobs are looked up by type and product together, so a job of another kind for 1207 would not
    // satisfy the wait.
    const tolvan::scheduling::JobClassification update(tolvan::scheduling::JobType::ProductUpdate, ProductId("1207"));
    // The handler returns before the job has to be in the queue, hence the wait and not a direct
    // comparison.
    ASSERT_TRUE(pump([this, &update] { return core().jobQueue()->findJob(update) != nullptr; }));
}

// Makes many single requests in a row and only then checks them, each by the way it leaves the
// proxy: as an action for the pages, as a Qt signal or as a Poco event. Exact counts show that no
// request sets off a second effect.
TEST_F(ClientCoreProxyRequestsTest, OneCallRequestsReachThePagesAndTheApplication)
{
    startCore();
    std::vector<bool> fronts;
    std::vector<tolvan::client_application::RestartContext> restarts;
    std::vector<std::string> eulas;
    // Connected before the first request, as a signal emitted earlier would be lost.
    QObject::connect(proxy.get(), &ClientCoreProxy::bringMainWindowToFrontRequested,
                     [&fronts](bool topMost) { fronts.push_back(topMost); });
    QObject::connect(proxy.get(), &ClientCoreProxy::restartClient,
                     [&restarts](tolvan::client_application::RestartContext context) { restarts.push_back(context); });
    QObject::connect(proxy.get(), &ClientCoreProxy::eulaResponseReady, [&eulas](GameReleaseKey key, bool accepted) {
        eulas.push_back(key.str() + (accepted ? ":yes" : ":no"));
    });
    const GameReleaseKey game(ProductId("1207"));
    auto request = std::make_shared<tolvan::frontend_communication::BrowsePathRequest>();
    request->title = "Select a directory to install";

    proxy->onShowSettingsWindowRequest();
    proxy->handleOpenStoreUrlRequest("https://store.example/game/1207");
    proxy->showEulaScreen(game);
    proxy->handleLanguageChanged(tolvan::fundamentals::language::Language("de-DE"));
    proxy->handleFocusMainWindow();
    proxy->handleApplicationUpdateRequest();
    proxy->handleEulaResponse(game, true);
    proxy->handleBrowsePath(request);
    proxy->handleImportFolderRequested(game, "Tolvan Game");
    proxy->handleAddOfflineGameRequested();
    Poco::EventArgs args;
    // The second way to the same event: together with the direct request above it brings
    // addOfflineGame to 2. The handler takes a reference, which is why args is a named variable.
    proxy->onPagesControllerAddOfflineGame(args);
    // The language change is the last of the four requests that are checked as actions for the
    // pages, so the other three are expected in the recorder once it has arrived.
    ASSERT_TRUE(pump([this] { return !recorder.all<tolvan::communication::ClientLanguageChangedAction>().empty(); }));

    EXPECT_EQ(recorder.all<tolvan::communication::ShowSettingsWindowAction>().size(), 1U);
    const auto stores = recorder.all<tolvan::communication::ShowStoreAction>();
    ASSERT_EQ(stores.size(), 1U);
    EXPECT_EQ(stores[0]->url(), tolvan::fundamentals::Optional<std::string>("https://store.example/game/1207"));
    const auto eulaScreens = recorder.all<tolvan::communication::ShowEulaScreenAction>();
    ASSERT_EQ(eulaScreens.size(), 1U);
    EXPECT_EQ(eulaScreens[0]->key(), game);
    EXPECT_EQ(recorder.all<tolvan::communication::ClientLanguageChangedAction>()[0]->language().code(), "de-DE");
    // Exactly one entry, from handleFocusMainWindow. Opening the settings, the store or the EULA
    // screen does not ask for the window to come to the front.
    EXPECT_EQ(fronts, std::vector<bool>{true});
    EXPECT_EQ(restarts, std::vector<tolvan::client_application::RestartContext>{
                            tolvan::client_application::RestartContext::PendingUpdate});
    EXPECT_EQ(eulas, std::vector<std::string>{"qov_1207:yes"});
    ASSERT_EQ(raised.browsed.size(), 1U);
    EXPECT_EQ(raised.browsed[0], request) << "the application receives the page's own request";
    EXPECT_EQ(raised.importFolders, std::vector<std::string>{"1207:Tolvan Game"});
    EXPECT_EQ(raised.addOfflineGame, 2);
}

TEST_F(ClientCoreProxyRequestsTest, OnlyAFinishedScanAndImportIsShownAndFollowedByAProductCheck)
{
    startCore();
    using tolvan::communication::ScanAndImportState;
    proxy->enableDesktopNotifications();
    startJobQueue();
    // shown stands for two effects that go together, the notification card and the check of all
    // products. count is the text expected on the card.
    struct Row {
        ScanAndImportState state;
        tolvan::fundamentals::Optional<std::uint32_t> found;
        bool shown;
        std::string count;
    };
    // Aborted carries a number of found games and still shows nothing, so the state decides and
    // not the number. Error is shown although it has none, and its missing number appears as "0".
    const std::vector<Row> rows = {
        {ScanAndImportState::Started, tolvan::fundamentals::nullOpt, false, ""},
        {ScanAndImportState::Aborted, 3U, false, ""},
        {ScanAndImportState::Success, 2U, true, "2"},
        {ScanAndImportState::Error, tolvan::fundamentals::nullOpt, true, "0"},
    };
    for (const auto& row : rows) {
        // Cards and checks add up over the rows, so each row is measured against the totals just
        // before it.
        const auto before = notices->cards.size();
        const int checksBefore = wholeChecks->load();
        proxy->visit(tolvan::communication::ScanAndImportStateChangeAction(row.state, row.found));
        const auto& shown = notices->cards;
        // An assertion and not an expectation, because the code below reads the last card. Nothing
        // is pumped in between: the card must exist when visit returns.
        ASSERT_EQ(shown.size(), before + (row.shown ? 1U : 0U)) << static_cast<int>(row.state);
        // The products are checked again after an error as well, not only after a success.
        EXPECT_EQ(wholeChecks->load(), checksBefore + (row.shown ? 1 : 0)) << static_cast<int>(row.state);
        if (row.shown) {
            using tolvan::desktop_notifications::NotificationType;
            EXPECT_EQ(shown.back()->type(), row.state == ScanAndImportState::Success
                                                ? NotificationType::ScanAndImportSuccess
                                                : NotificationType::ScanAndImportFailure);
            EXPECT_EQ(notices->titleAndImage(*shown.back()).first, row.count);
        }
    }
}

}  // namespace
}  // namespace TolvanClient
