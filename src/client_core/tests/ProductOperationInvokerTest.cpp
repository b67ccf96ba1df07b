/*
 * Checks how ProductOperationInvoker turns a product check code into scheduled operations, log
 * lines and notifications to the pages. Each case stores a product state in the test database,
 * hands the invoker a ProductCheckResult and reads back what the recording operations object was
 * asked to do. A table of rows covers the reactions that fit one pattern, while separate tests
 * cover locks, running uninstalls, timed events, stored settings and metadata repair. Setup has to
 * come before the log capture and the call, and queued notifications reach the listener once they
 * are dispatched.
 */
#include "client_core/ProductOperationInvoker.h"

#include "client_core/CoreNotificationQueue.h"
#include "client_core/tests/ProductChecksTestSupport.h"
#include "client_core/tests/ProductJobsTestSupport.h"
#include "preferences/ConfigurationProvider.h"
#include "preferences/Preferences.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/EntryOperations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace TolvanClient::product_checks_test {
namespace {

using tolvan::client::core::ProductCheckCode;
using tolvan::client::core::ProductOperationInvoker;
using tolvan::client_application::ProductEvent;
using tolvan::client_application::ProductEventProvider;
using tolvan::fundamentals::ProductId;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;
using Strings = std::vector<std::string>;

// The pages' side of the invoker's notifications.
class InvokerPagesListener : public product_jobs_test::RecordingPagesListener {
public:
    void onProductStateChanged(const ProductId& productId) override
    {
        // Calls are kept as text in order of arrival, so a row can state them as plain strings.
        calls.push_back("stateChanged:" + productId.str());
    }
    void onProductUninstallFinished(const ProductId& productId, const std::set<ProductId>& dlcs,
                                    const std::string& gameName, bool flag) override
    {
        // The parts are the id, the number of DLCs, the game name and the flag, as in
        // "uninstalled:1207:0:Tolvan Game:true".
        calls.push_back("uninstalled:" + productId.str() + ":" + std::to_string(dlcs.size()) + ":" + gameName + ":" +
                        (flag ? "true" : "false"));
    }
};

// Declared early because the row's setup takes the fixture by reference, while the fixture needs
// the complete row type as its parameter.
class InvokerReactionTest;

struct InvokerReactionRow {
    // The defaults let a row leave out its log and pages. They differ in meaning: an empty log
    // text skips the log check, but empty pages demand that no page was notified.
    InvokerReactionRow(std::string name, std::function<void(InvokerReactionTest&)> setup, ProductCheckCode code,
                       Strings operations, std::string log = "", Strings pages = {})
        : name(std::move(name)), setup(std::move(setup)), code(code), operations(std::move(operations)),
          log(std::move(log)), pages(std::move(pages))
    {
    }

    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters that GoogleTest accepts there.
    std::string name;
    std::function<void(InvokerReactionTest&)> setup;
    ProductCheckCode code;
    // The expected calls in order. "install" and "GAMES/" are short forms that the test body
    // expands, because the temporary folder is not known when the table is built.
    Strings operations;
    std::string log;
    Strings pages;
};

// GoogleTest prints a parameter through this operator, so a failing row shows its name and not its
// raw bytes.
std::ostream& operator<<(std::ostream& stream, const InvokerReactionRow& row)
{
    return stream << row.name;
}

// Holds the state that a row's setup prepares. The helpers are public, and the using declarations
// below make two inherited members public too, because the setup lambdas stand outside the class.
class InvokerReactionTest : public ProductChecksTest, public testing::WithParamInterface<InvokerReactionRow> {
public:
    // Registered before any setup runs, so no notification of the test can be missed.
    InvokerReactionTest() { notifications.addListener(pages); }

    void installed(ProductInstallationState installation = ProductInstallationState::Installed,
                   ProductOperationState operation = ProductOperationState::Nothing)
    {
        storeProduct(installation, operation);
    }
    // A target of build 5118 in the product's own folder below "Games".
    void target()
    {
        // Adds the language for build 5118 before the target that names the same build and
        // language. OR IGNORE lets the statement pass when the row is already there.
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 5118, id FROM "
                "Languages WHERE code = 'en-US'");
        session() << tolvan::product_management::ProductModificationTarget(
            tolvan::product_management::ProductBuildIdentification(
                gameId, 5118ULL, {}, english, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
            (m_folder / "Games" / "Tolvan Game").string());
        commitDatabase();
    }
    void named(const std::string& title)
    {
        execute("UPDATE Products SET name = '" + title + "' WHERE id = 1207");
        commitDatabase();
    }
    // Changes the process-wide preferences object, which the invoker is not handed through its
    // constructor.
    void autoUpdateOff() { tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(false); }
    // A file of the installed game's folder (its folders made).
    void file(const std::string& name)
    {
        // This is the folder named after the id, "Games/1207", and not the "Games/Tolvan Game"
        // that target() stores.
        const auto path = m_folder / "Games" / gameId.str() / name;
        // The name may contain folders itself, as "data/world.pak" does, so the parent of the full
        // path is created.
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the invoker looks at the folder.
        std::ofstream(path) << "bytes";
    }
    // What a download of the client's that did not finish leaves of the file.
    void unfinishedDownload(const std::string& name)
    {
        // Both files must share the full original name: "data/world.pak" leaves
        // "data/world.pak.download" and "data/world.pak.state". Files with these endings but
        // different stems do not count as an unfinished download.
        file(name + ".download");
        file(name + ".state");
    }

    using ProductChecksTest::operations;
    using ProductChecksTest::storeProduct;

    CoreNotificationQueue notifications;
    InvokerPagesListener pages;
};

// Runs one row from setup to checks: the invoker acts, the queue is dispatched, then the calls,
// the log, the pages and the lock are compared in turn.
TEST_P(InvokerReactionTest, ReactsToTheCode)
{
    const InvokerReactionRow& row = GetParam();
    row.setup(*this);
    // Starts after the setup, so a line logged while the state was being prepared cannot satisfy
    // the row.
    const tolvan::service_library::LogCapture capture;
    {
        // The inner block ends the invoker's life before the checks, so they see the state after
        // its destruction.
        ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
        invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, row.code));
    }
    // Notifications wait in the queue until this call. Without it the listener would have recorded
    // nothing, and the rows that expect page calls would fail.
    notifications.dispatch();
    Strings expected;
    for (const std::string& call : row.operations) {
        // The bare word "install" becomes the full call with the language and the target's own
        // folder.
        std::string text =
            call == "install" ? "install:1207:en-US:" + (m_folder / "Games" / "Tolvan Game").string() : call;
        if (const auto games = text.find("GAMES/"); games != std::string::npos) {
            // Six is the length of "GAMES/". The slash is added again, so
            // "fetchAndInstall:1207:GAMES/" ends in the real "Games/" path with its closing slash.
            text.replace(games, 6, (m_folder / "Games").string() + "/");
        }
        expected.push_back(text);
    }
    // Compares the complete list, so an extra call or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(operations.calls(), expected);
    if (!row.log.empty()) {
        EXPECT_TRUE(capture.contains(row.log)) << row.log;
    }
    EXPECT_EQ(pages.calls, row.pages);
    // A lock left behind would keep later operations off the product, so this is checked for the
    // rows that schedule nothing too.
    EXPECT_FALSE(tolvan::product_management::ProductLocker::Instance().isLocked(gameId)) << "released on every path";
}

// In the "update" calls the last part tells a repair (true) from a plain update (false). The first
// row stores no product at all, which is how it reaches the "not installed" refusal.
const InvokerReactionRow invokerReactionRows[] = {
    {"NotInstalled",
     [](InvokerReactionTest&) {},
     ProductCheckCode::NeedsUpdating,
     {},
     "ProductOperationInvoker cannot invoke operation on product 1207, as it is not installed."},
    {"NoOperationNeeded",
     [](InvokerReactionTest& t) { t.installed(); },
     ProductCheckCode::NoOperationNeeded,
     {},
     "No operation check code for product '1207'."},
    {"Unknown",
     [](InvokerReactionTest& t) { t.installed(); },
     ProductCheckCode::Unknown,
     {},
     "Unknown check code for product '1207'."},
    {"NeedsUninstalling",
     [](InvokerReactionTest& t) {
         // The state carries the uninstall mark and no uninstall is running, so the invoker has to
         // schedule one.
         t.installed(ProductInstallationState::Installed, ProductOperationState::Uninstalling);
     },
     ProductCheckCode::NeedsUninstalling,
     {"uninstall:1207:false:true"}},
    {"OfflineGameUpdated",
     [](InvokerReactionTest& t) { t.installed(ProductInstallationState::Offline); },
     ProductCheckCode::NeedsInitialSyncForOfflineGame,
     {"update:1207:false"},
     "Automatically scheduling update to game productId '1207'"},
    {"OfflineGameWithAutomaticUpdatesOff",
     [](InvokerReactionTest& t) {
         // The same state and code as in the row above. With automatic updates off, the call
         // changes from "update:1207:false" to "update:1207:true", so the game is repaired and not
         // moved on.
         t.installed(ProductInstallationState::Offline);
         t.autoUpdateOff();
     },
     ProductCheckCode::NeedsInitialSyncForOfflineGame,
     {"update:1207:true"},
     "Scheduling the repair of game productId '1207'"},
    // No build known: the repair goes to the one build it can know, the game is not left without.
    {"OfflineGameWithoutABuildAndAutomaticUpdatesOff",
     [](InvokerReactionTest& t) {
         CheckedInstallation withoutBuild;
         // Clears the build that the other offline rows keep, so that the case without any known
         // build is reached.
         withoutBuild.buildId = tolvan::fundamentals::nullOpt;
         t.storeProduct(ProductInstallationState::Offline, ProductOperationState::Nothing, withoutBuild);
         t.autoUpdateOff();
     },
     ProductCheckCode::NeedsInitialSyncForOfflineGame,
     {"update:1207:true"},
     "to the latest build: it is offline and no build of it is known."},
    {"OfflineGameWithAnUnfinishedDownloadAndAutomaticUpdatesOff",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::Offline);
         t.autoUpdateOff();
         // The unfinished download outweighs the switched-off updates: a plain update is expected
         // here, where the same state without these files leads to a repair.
         t.unfinishedDownload("data/world.pak");
     },
     ProductCheckCode::NeedsInitialSyncForOfflineGame,
     {"update:1207:false"},
     "holds a download that did not finish."},
    {"OfflineGameWithAUsersOwnDownloadFileAndAutomaticUpdatesOff",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::Offline);
         t.autoUpdateOff();
         // Neither file has its partner: there is no "notes.state" and no "world.download". The
         // game is therefore handled as one without an unfinished download and gets the repair.
         t.file("notes.download");
         t.file("world.state");
     },
     ProductCheckCode::NeedsInitialSyncForOfflineGame,
     {"update:1207:true"},
     "Automatic update for the game 1207 skipped"},
    {"SyncReenabled",
     [](InvokerReactionTest& t) { t.installed(ProductInstallationState::InstalledUpdatedOutsideClient); },
     ProductCheckCode::NeedToReenableSync,
     {"update:1207:false"},
     "Scheduled update to game 1207 because it's synchronization has been remotely re-enabled."},
    {"UninstalledExternally",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::MissingMinimanifest);
         // The title is stored because the uninstall notification carries it to the pages.
         t.named("Tolvan Game");
     },
     ProductCheckCode::ProductUninstalledExternally,
     {"forget:1207:ProceedWithProductCheck"},
     "",
     {"uninstalled:1207:0:Tolvan Game:true"}},
    {"UninstalledExternallyButNotForgotten",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::MissingMinimanifest);
         // With the forgetting refused, the call is still recorded, but the pages must not be told
         // of an uninstall. The row leaves pages empty, which checks just that.
         t.operations.forgetAnswer = false;
     },
     ProductCheckCode::ProductUninstalledExternally,
     {"forget:1207:ProceedWithProductCheck"},
     "Could not forget product '1207' after external removal."},
    {"ResumeRepair",
     [](InvokerReactionTest& t) {
         // The interrupted operation decides the flag: a Repairing state resumes as a repair,
         // while Installing over an installed game, in the next row, resumes as a plain update.
         t.installed(ProductInstallationState::Installed, ProductOperationState::Repairing);
         t.target();
     },
     ProductCheckCode::ShouldResumeUpdate,
     {"update:1207:true"},
     "Automatically resuming update to game 1207 because product state is installed (repairing); current: "},
    {"ResumeInstallationOverAnInstalledGame",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::Installed, ProductOperationState::Installing);
         t.target();
     },
     ProductCheckCode::ShouldResumeUpdate,
     {"update:1207:false"}},
    {"RestartFirstInstallation",
     [](InvokerReactionTest& t) {
         // The stored target is "Games/Tolvan Game", but the restarted install is given its
         // parent, "Games/". Passing the target itself would name the wrong level.
         t.storeProduct(ProductInstallationState::None, ProductOperationState::Installing, {});
         t.target();
     },
     ProductCheckCode::ShouldResumeUpdate,
     {"fetchAndInstall:1207:GAMES/"},
     "The install of game 1207 that was set up before is taken up again, into '"},
    // A set-up cut short before its target was stored (by an earlier version): the request is
    // undone, said in the log, and no later check meets it again.
    {"FirstInstallWithoutItsTargetIsUndone",
     [](InvokerReactionTest& t) {
         t.storeProduct(ProductInstallationState::None, ProductOperationState::Installing, {});
     },
     ProductCheckCode::ShouldResumeUpdate,
     {},
     "The install of product 1207 was cut short during its set-up, before its target was stored: it is undone"},
    {"UpdateWithoutItsTargetGoesOnFromTheInstalledBuild",
     [](InvokerReactionTest& t) { t.installed(ProductInstallationState::Installed, ProductOperationState::Updating); },
     ProductCheckCode::ShouldResumeUpdate,
     {"update:1207:false"},
     "left no target: it goes on as an update of the installed build"},
    {"NeedsInstalling",
     [](InvokerReactionTest& t) {
         // The old record has to be forgotten before the install is scheduled, and the expected
         // list fixes that order. The install gets the target's folder itself, not its parent.
         t.storeProduct(ProductInstallationState::RequestInstall, ProductOperationState::Nothing, {});
         t.target();
     },
     ProductCheckCode::NeedsInstalling,
     {"forget:1207:ProceedWithProductCheck", "install"},
     "Product 1207 not yet installed. New installProductJob will be scheduled"},
    {"LatestBuildIdFound",
     [](InvokerReactionTest& t) {
         t.installed(ProductInstallationState::Offline);
         // With a build to find, the pages hear of a changed state and no log text is checked. The
         // next row sets no build, so the same scan ends in a log line and no notification.
         t.operations.scannedBuildId = 5117;
     },
     ProductCheckCode::LatestBuildIdUnknown,
     {"scanBuildId:1207"},
     "",
     {"stateChanged:1207"}},
    {"LatestBuildIdNotFound",
     [](InvokerReactionTest& t) { t.installed(ProductInstallationState::Offline); },
     ProductCheckCode::LatestBuildIdUnknown,
     {"scanBuildId:1207"},
     "Couldn't fetch or store latest buildId for product 1207."},
    {"NeedsDlcInstallation",
     [](InvokerReactionTest& t) { t.installed(); },
     ProductCheckCode::NeedsDlcInstallation,
     {"update:1207:false"},
     "Automatically scheduling DLC installation for game '1207' because it has new DLCs."},
};

INSTANTIATE_TEST_SUITE_P(EveryReaction, InvokerReactionTest, testing::ValuesIn(invokerReactionRows),
                         [](const testing::TestParamInfo<InvokerReactionRow>& info) { return info.param.name; });

// For cases that do not fit the table. No listener is registered here, so these tests look at
// operations, the log and stored state.
class ProductOperationInvokerTest : public ProductChecksTest {
protected:
    CoreNotificationQueue notifications;
};

TEST_F(ProductOperationInvokerTest, AProductLockedByAnotherOperationGetsNoReaction)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling);
    // Kept in a variable so that the lock lasts until the end of the test. If the result were
    // dropped, the lock could be free again before the invoker runs.
    const auto held = tolvan::product_management::ProductLocker::Instance().lock(gameId, "InstallProductTask");
    const tolvan::service_library::LogCapture capture;
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, ProductCheckCode::NeedsUninstalling));
    EXPECT_TRUE(operations.calls().empty());
    EXPECT_TRUE(capture.contains("Unable to lock product with productId 1207: "));
    // The refusal has to name the current holder, not just the product, so the log shows what
    // stood in the way.
    EXPECT_TRUE(capture.contains("InstallProductTask"));
}

TEST_F(ProductOperationInvokerTest, AMarkedUninstallThatIsUnderWayIsJoinedNotScheduledAgain)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling);
    const tolvan::service_library::LogCapture capture;
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    {
        // The claim lives as long as this block and plays the part of a running uninstall. Leaving
        // the block gives it up, so the same call outside schedules the uninstall.
        const auto uninstalling = tolvan::product_management::GameFileWriters::Instance().tryClaim(
            gameId, tolvan::product_management::GameFileWriter::Uninstall, [] { return false; });
        // Without the claim the next call would meet an idle product, and the test would check
        // nothing about joining.
        ASSERT_TRUE(uninstalling);
        invoker.performOperationBasedOnProductCheckResult(
            ProductCheckResult(gameId, ProductCheckCode::NeedsUninstalling));
        EXPECT_TRUE(operations.calls().empty());
        EXPECT_TRUE(capture.contains(
            "Product '1207' is marked for its uninstall, which is under way: nothing more is scheduled."));
    }
    // With nothing under way the mark schedules it.
    invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, ProductCheckCode::NeedsUninstalling));
    // The full list holds a single entry, which also proves that the first call added none.
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"uninstall:1207:false:true"});
}

TEST_F(ProductOperationInvokerTest, DisabledSyncMarksTheGameAndHoldsItsChecksForTheLongInterval)
{
    // Read from the configuration, so the test follows the configured interval and holds no number
    // of its own.
    const auto longMinutes = std::chrono::minutes(tolvan::preferences::ConfigurationProvider::instance().longInterval(
        tolvan::preferences::ConfigurationProvider::TimeIntervalResolution::Minutes));
    // The second starting state is already the one the invoker is to store, so the reaction must
    // also work when it is repeated.
    for (const ProductInstallationState before :
         {ProductInstallationState::Installed, ProductInstallationState::InstalledUpdatedOutsideClient}) {
        SCOPED_TRACE(static_cast<int>(before));
        // The event of the first round would otherwise still be there and could hide that the
        // second round set none.
        ProductEventProvider::clearEventsForAllProducts();
        storeProduct(before, ProductOperationState::Nothing);
        {
            ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
            invoker.performOperationBasedOnProductCheckResult(
                ProductCheckResult(gameId, ProductCheckCode::NeedToDisableSync));
        }
        EXPECT_EQ(storedStateOf().installationState(), ProductInstallationState::InstalledUpdatedOutsideClient);
        // Pins the number behind the state as well as its name, so renumbering the enumeration
        // fails here.
        EXPECT_EQ(static_cast<int>(storedStateOf().installationState()), 8);
        const ProductEventProvider provider(gameId);
        // Checks both sides of the limit by moving the test's clock. With an interval of 60
        // minutes, the event would still be set after 59 and gone at exactly 60.
        eventClock.advance(longMinutes - std::chrono::minutes(1));
        EXPECT_TRUE(provider.isEventSet(ProductEvent::DisableSyncDetected));
        eventClock.advance(std::chrono::minutes(1));
        EXPECT_FALSE(provider.isEventSet(ProductEvent::DisableSyncDetected));
    }
    EXPECT_TRUE(operations.calls().empty());
}

TEST_F(ProductOperationInvokerTest, AFirstInstallationStartsOverInTheParentOfItsFolderWithTheStoredSettings)
{
    storeProduct(ProductInstallationState::Broken, ProductOperationState::InstallPending, {});
    // The single false among the four flags is the one that autoUpdate() has to give back below;
    // the shortcut must come back as true.
    session() << tolvan::product_management::ProductSettings(tolvan::fundamentals::GameReleaseKey(gameId), false, true,
                                                             true, true);
    execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 5118, id FROM "
            "Languages WHERE code = 'de-DE'");
    const std::string folder = (m_folder / "Games" / "Tolvan Game").string();
    // The target's language differs from the English used by the other tests, so "de-DE" in the
    // request shows that it was taken from here.
    session() << tolvan::product_management::ProductModificationTarget(
        tolvan::product_management::ProductBuildIdentification(
            gameId, 5118ULL, {}, tolvan::fundamentals::language::Language("de-DE"), tolvan::fundamentals::nullOpt,
            tolvan::fundamentals::nullOpt),
        folder);
    commitDatabase();
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, ProductCheckCode::ShouldResumeUpdate));
    const auto requests = operations.syncRequests();
    // Stops the test before the indexing below when no request was made.
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].installationPath(), (m_folder / "Games").string() + "/");
    EXPECT_EQ(requests[0].language().code(), "de-DE");
    EXPECT_TRUE(requests[0].desktopShortcut());
    EXPECT_FALSE(requests[0].autoUpdate());
    // A first install that starts over counts as a new install, even though the stored state is
    // Broken.
    EXPECT_FALSE(requests[0].repairRequested());
}

// The undone request leaves no state: the next check has nothing to meet, nothing to log.
TEST_F(ProductOperationInvokerTest, AFirstInstallUndoneForItsMissingTargetLeavesNoState)
{
    // No target is stored on purpose: that is the condition under which the invoker undoes the
    // request.
    storeProduct(ProductInstallationState::None, ProductOperationState::Installing, {});
    commitDatabase();
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    // Starts right before the call, so the exact comparison covers only what the invoker prints,
    // and any additional output would fail it.
    testing::internal::CaptureStdout();
    invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, ProductCheckCode::ShouldResumeUpdate));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1207's install was cut short during its set-up by an earlier stop: it is undone, and nothing of it "
              "stays stored; install it again\n")
        << "told to the user, not only logged";
    commitDatabase();
    // The row itself must be gone. A state reset to some neutral value would still count as an
    // entry.
    EXPECT_FALSE(tolvan::sql_fundamentals::hasEntry(session(), tolvan::product_modification::ProductState(gameId)));
    EXPECT_TRUE(operations.calls().empty());
}

TEST_F(ProductOperationInvokerTest, AFoundBuildIdIsStoredWithTheInstalledProduct)
{
    CheckedInstallation withoutBuild;
    // Starts without a build, so the 5117 read back at the end can only come from the scan.
    withoutBuild.buildId = tolvan::fundamentals::nullOpt;
    storeProduct(ProductInstallationState::Offline, ProductOperationState::Nothing, withoutBuild);
    // Makes the language available for build 5117 before the invoker stores that build with the
    // product.
    execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 5117, id FROM "
            "Languages WHERE code = 'en-US'");
    commitDatabase();
    operations.scannedBuildId = 5117;
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    invoker.performOperationBasedOnProductCheckResult(
        ProductCheckResult(gameId, ProductCheckCode::LatestBuildIdUnknown));
    EXPECT_EQ(tolvan::product_management::InstalledProducts::Instance().product(gameId).buildIdentification.buildId,
              tolvan::fundamentals::Optional<unsigned long long>(5117ULL));
}

TEST_F(ProductOperationInvokerTest, WithoutAUserNoInstallationIsScheduled)
{
    storeProduct(ProductInstallationState::RequestInstall, ProductOperationState::Nothing, {});
    const tolvan::service_library::LogCapture capture;
    // Uses the signed-out sender, the one difference that matters here. The empty call list shows
    // that the product is not forgotten either, so the user is checked before anything is changed.
    ProductOperationInvoker invoker(operations, events, notifications, signedOut, systemClock);
    invoker.performOperationBasedOnProductCheckResult(ProductCheckResult(gameId, ProductCheckCode::NeedsInstalling));
    EXPECT_TRUE(operations.calls().empty());
    EXPECT_TRUE(capture.contains("User not logged in. Job will not be added."));
}

TEST_F(ProductOperationInvokerTest, RepairingMetadataClearsTheChosenBranchAndBuildAndQueuesARepair)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    {
        // Works on a copy: the changed settings count once store() has written them under the
        // product's lock. The block then frees that lock, which the later part of the test has to
        // take again.
        auto product = installed.product(gameId);
        product.settings.selectedBranch = std::string("beta");
        product.settings.selectedBuildId = 200;
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(gameId, "test");
        installed.store(product, lock, session());
    }
    execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 5118, id FROM "
            "Languages WHERE code = 'en-US'");
    session() << tolvan::product_management::ProductModificationTarget(
        tolvan::product_management::ProductBuildIdentification(
            gameId, 5118ULL, {}, english, tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt),
        (m_folder / "Games" / "1207").string());
    commitDatabase();
    const tolvan::service_library::LogCapture capture;
    ProductOperationInvoker invoker(operations, events, notifications, sender, systemClock);
    {
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(gameId, "ProceedWithProductCheck");
        invoker.fixMetadata(ProductCheckResult(gameId, ProductCheckCode::NoOperationNeeded), lock);
    }
    EXPECT_TRUE(capture.contains("Game 1207 has CORRUPT metadata: productId '1207' (language 'English'"));
    EXPECT_TRUE(capture.contains("; forcing update to English/1207, clearing stored branch/timestamp"));
    // The repair is queued although the check code is NoOperationNeeded: fixing the metadata does
    // not depend on the code.
    EXPECT_EQ(operations.calls(), std::vector<std::string>{"update:1207:true"});
    // Read again from the store, since the copy changed above would still hold "beta" and 200.
    const auto settings = installed.product(gameId).settings;
    EXPECT_FALSE(settings.selectedBranch.hasValue());
    EXPECT_FALSE(settings.selectedBuildId.hasValue());
}

TEST(ProductCheckCodeTablesTest, OnlyResumingAndInstallingActOnProductsThatAreNotInstalled)
{
    using tolvan::client::core::requiresInstalledProductMap;
    using tolvan::client::core::requiresValidMetadata;
    const auto handlers = ProductOperationInvoker::createPerProductCheckCodeCallbackMap();
    // Goes through the codes by number, which relies on them running without gaps from 0 to
    // NeedsDlcInstallation as the last one. A code added after it needs this bound and the count
    // below changed.
    for (std::int32_t value = 0; value <= static_cast<std::int32_t>(ProductCheckCode::NeedsDlcInstallation); ++value) {
        const auto code = static_cast<ProductCheckCode>(value);
        EXPECT_EQ(handlers.count(code), 1U) << value;
        // at() throws for a code without an entry, so a gap in the table fails the test as surely
        // as a wrong value.
        EXPECT_EQ(requiresInstalledProductMap.at(code),
                  code != ProductCheckCode::ShouldResumeUpdate && code != ProductCheckCode::NeedsInstalling)
            << value;
        // Metadata matters only where the game stays installed and something may be queued for it.
        const bool metadata = requiresValidMetadata.at(code);
        // Reads as "if metadata is required, the product must be installed"; a code that does not
        // ask for metadata passes either way.
        EXPECT_TRUE(!metadata || requiresInstalledProductMap.at(code)) << value;
    }
    // Together with the loop this rules out handlers for values beyond the known codes.
    EXPECT_EQ(handlers.size(), 13U);
    EXPECT_THROW(static_cast<void>(requiresValidMetadata.at(static_cast<ProductCheckCode>(13))), std::out_of_range);
    const ProductCheckResult copied = ProductCheckResult(ProductId("1207"), ProductCheckCode::NeedsInstalling);
    // A result built from just an id and a code has no DLCs, build or check mode, and copying it
    // must keep them empty.
    const ProductCheckResult copy(copied);
    EXPECT_TRUE(copy.dlcs().empty());
    EXPECT_FALSE(copy.buildId().hasValue());
    EXPECT_FALSE(copy.updateCheckMode().hasValue());
}

}  // namespace
}  // namespace TolvanClient::product_checks_test
