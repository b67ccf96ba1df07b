/*
 * Runs a table of stored product situations through `doCheckProduct` and compares the returned
 * code, the log line and the update payload with what each row expects. A row's setup lambda
 * writes its situation through the fixture first; the shared test body then takes its baselines,
 * builds a checker, reads the stored state and makes one check. Two separate tests cover what a
 * single check cannot show: repeated checks on one checker while the event clock moves, and an
 * exception that leaves `checkProduct` before its signal is emitted.
 */
#include "client_core/ProductOperationNeededChecker.h"

#include "client_core/tests/ProductChecksTestSupport.h"
#include "preferences/Preferences.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace TolvanClient::product_checks_test {
namespace {

using tolvan::client::core::ProductCheckCode;
using tolvan::client_application::ProductEvent;
using tolvan::client_application::ProductEventProvider;
using tolvan::fundamentals::ProductId;
using tolvan::product_management::UpdateCheckMode;
using tolvan::product_modification::ProductInstallationState;
using tolvan::product_modification::ProductOperationState;

// Declared ahead because the two types need each other: a row's setup takes the fixture by
// reference, and the fixture's base class is parameterised on the row.
class CheckerDecisionTest;

// One situation and its expected outcome. The flags after `expected` do not only describe the
// result: `log` and `carriesUpdate` also select which assertions the test body runs.
struct CheckerDecisionRow {
    // The trailing defaults let a row stop after the expected code. Arguments are positional, so a
    // row that only needs `signedIn` false still has to spell out the log, the update flag and the
    // DLC set before it, as UpdatingSignedOut does.
    CheckerDecisionRow(std::string name, std::function<void(CheckerDecisionTest&)> setup, UpdateCheckMode mode,
                       ProductCheckCode expected, std::string log = "", bool carriesUpdate = false,
                       std::set<ProductId> dlcs = {}, bool signedIn = true)
        : name(std::move(name)), setup(std::move(setup)), mode(mode), expected(expected), log(std::move(log)),
          carriesUpdate(carriesUpdate), dlcs(std::move(dlcs)), signedIn(signedIn)
    {
    }

    std::string name;
    // Runs before the checker exists and before the baselines are taken, so requests made here are
    // not counted against the check.
    std::function<void(CheckerDecisionTest&)> setup;
    UpdateCheckMode mode = UpdateCheckMode::Regular;
    ProductCheckCode expected = ProductCheckCode::NoOperationNeeded;
    // Text that must occur in the captured log. Empty means that nothing is asserted about the
    // log, not that the check must stay silent, and it also switches off the request count
    // assertion.
    std::string log;
    // The update decisions carry the DLC set, the mode and the latest build.
    bool carriesUpdate = false;
    // Compared only when `carriesUpdate` is true; otherwise the result's set must be empty
    // whatever stands here.
    std::set<ProductId> dlcs;
    // False hands the checker the fixture's `signedOut` sender in place of `sender`; the stored
    // data stays the same.
    bool signedIn = true;
};

// GoogleTest prints a failing parameter through this operator; without it the row would appear as
// a dump of its bytes.
std::ostream& operator<<(std::ostream& stream, const CheckerDecisionRow& row)
{
    return stream << row.name;
}

// The setup lambdas are not members of the fixture, so everything they touch has to be public
// here, which is what the wrappers and the using declarations provide.
class CheckerDecisionTest : public ProductChecksTest, public testing::WithParamInterface<CheckerDecisionRow> {
public:
    // Installed build 5117 with nothing under way, 5118 the latest.
    void installedWithUpdate()
    {
        storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
        publishBuilds();
    }
    // No table row moves a clock afterwards, so an event given 30 minutes is still in force when
    // the check runs.
    void setEvent(ProductEvent event) { ProductEventProvider(gameId).setEvent(event, std::chrono::minutes(30)); }
    // The offset counts from the same `systemClock` that the checker receives, so the outcome does
    // not depend on the real time. A negative offset stores a delay that has already run out. One
    // hour ahead is logged as 09:00:00, which puts the clock at 08:00:00.
    void delayUntil(std::chrono::seconds fromNow)
    {
        // The clock's reading is cut to whole seconds before the offset is added, since the delay
        // is held at that resolution.
        session() << tolvan::product_update_delaying::DelayedAutoUpdate(
            gameId, std::chrono::time_point_cast<std::chrono::seconds>(systemClock.now()) + fromNow);
        commitDatabase();
    }

    using ProductChecksTest::publishBuilds;
    using ProductChecksTest::singleGameMode;
    using ProductChecksTest::storeProduct;
};

TEST_P(CheckerDecisionTest, DecidesTheOperation)
{
    const CheckerDecisionRow& row = GetParam();
    row.setup(*this);
    // Taken after the setup, so the later comparison measures the check alone.
    const std::size_t hitsBefore = buildsListHits();
    const tolvan::service_library::LogCapture capture;
    // The cast gives the conditional the base class as its type, so either sender is bound by
    // reference and neither is copied.
    tolvan::http::AuthenticatedRequestSender& requestSender =
        row.signedIn ? static_cast<tolvan::http::AuthenticatedRequestSender&>(sender) : signedOut;
    ProductOperationNeededChecker checker(requestSender, abortSignal, singleGameMode, systemClock);
    // Has to follow the setup: the checker is handed this snapshot, and one read earlier would
    // lack the row's product.
    const tolvan::product_modification::ProductState state = storedStateOf();

    const ProductCheckResult result = checker.doCheckProduct(gameId, state, row.mode);

    EXPECT_EQ(result.code(), row.expected);
    if (!row.log.empty()) {
        EXPECT_TRUE(capture.contains(row.log)) << row.log;
    }
    // An update decision must repeat the mode it was asked with. The build is fixed at 5118, so a
    // new row that sets `carriesUpdate` has to publish 5118 as its latest build.
    if (row.carriesUpdate) {
        EXPECT_EQ(result.dlcs(), row.dlcs);
        EXPECT_EQ(result.updateCheckMode(), tolvan::fundamentals::Optional<UpdateCheckMode>(row.mode));
        EXPECT_EQ(result.buildId(), tolvan::fundamentals::Optional<std::uint64_t>(std::uint64_t{5118}));
    } else {
        // The other codes carry no payload, even where the name suggests one: MissingDlc answers
        // NeedsDlcInstallation with an empty DLC set, and the initial sync rows return no build
        // although their log lines name 5118.
        EXPECT_TRUE(result.dlcs().empty());
        EXPECT_FALSE(result.buildId().hasValue());
        EXPECT_FALSE(result.updateCheckMode().hasValue());
    }
    // Picks the rows stopped by a product event through their log text. DelayedInTheFuture and
    // SingleGameMode also expect a log line with NoOperationNeeded, so they are left out by a
    // fragment of their message and may ask the backend. Any new row with that code and a log line
    // is held to zero requests unless its text is excluded here as well.
    if (row.expected == ProductCheckCode::NoOperationNeeded && !row.log.empty() &&
        row.log.find("delayed until") == std::string::npos && row.log.find("single game") == std::string::npos) {
        EXPECT_EQ(buildsListHits(), hitsBefore) << "a check stopped by its events asks the backend nothing";
    }
}

const CheckerDecisionRow checkerDecisionRows[] = {
    {"Uninstalling",
     [](CheckerDecisionTest& t) {
         // The third argument is empty, yet the answer is still NeedsUninstalling. In
         // StateWithoutInstalledProduct the same empty argument with nothing under way gives
         // Unknown, so the pending operation is decided first.
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Uninstalling, {});
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedsUninstalling},
    {"MissingMiniManifest",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::MissingMinimanifest, ProductOperationState::Nothing);
     },
     UpdateCheckMode::Regular, ProductCheckCode::ProductUninstalledExternally},
    {"RequestInstallNotInstalled",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::RequestInstall, ProductOperationState::Nothing, {});
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedsInstalling},
    {"InvalidMiniManifestCoolDown",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // This event holds even against ForceUpdate, unlike the diff patch events, which a forced
         // check passes over.
         t.setEvent(ProductEvent::InstallationFailedDueToInvalidMiniManifest);
     },
     UpdateCheckMode::ForceUpdate, ProductCheckCode::NoOperationNeeded,
     "Cannot install '1207' because the invalid mini-manifest cool-down has not expired."},
    {"DisableSyncDetected",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // Stops a forced check too. The row names no log line, so only the code and the empty
         // payload are asserted.
         t.setEvent(ProductEvent::DisableSyncDetected);
     },
     UpdateCheckMode::ForceCheck, ProductCheckCode::NoOperationNeeded},
    {"ConnectionProblem",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         t.setEvent(ProductEvent::InstallationFailedDueToConnectionProblem);
     },
     UpdateCheckMode::ForceCheck, ProductCheckCode::NoOperationNeeded},
    {"UpdatingSignedIn",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Updating);
     },
     UpdateCheckMode::Regular, ProductCheckCode::ShouldResumeUpdate},
    {"UpdatingSignedOut",
     [](CheckerDecisionTest& t) {
         // Stores exactly what UpdatingSignedIn stores. Only the sender differs, and that turns
         // ShouldResumeUpdate into NoOperationNeeded.
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Updating);
     },
     UpdateCheckMode::Regular,
     ProductCheckCode::NoOperationNeeded,
     "",
     false,
     {},
     false},
    {"StateWithoutInstalledProduct",
     [](CheckerDecisionTest& t) {
         // An Installed state with no installation behind it contradicts itself, and the checker
         // reports Unknown instead of choosing an operation.
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing, {});
     },
     UpdateCheckMode::Regular, ProductCheckCode::Unknown},
    {"SignedOut",
     [](CheckerDecisionTest& t) { t.installedWithUpdate(); },
     UpdateCheckMode::ForceUpdate,
     ProductCheckCode::NoOperationNeeded,
     "",
     false,
     {},
     false},
    {"WaitingForDiffPatch",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         t.setEvent(ProductEvent::WaitingForDiffPatch);
     },
     UpdateCheckMode::Regular, ProductCheckCode::NoOperationNeeded,
     "Update check skipped for product '1207', because it's waiting for a diff patch."},
    {"DiffPatchStatusCheckFailed",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         t.setEvent(ProductEvent::DiffPatchStatusCheckFailed);
     },
     UpdateCheckMode::Regular, ProductCheckCode::NoOperationNeeded,
     "Update check skipped for product '1207', because the previous attempt failed to retrieve the diff patch "
     "status."},
    {"ForcedCheckIgnoresTheEvents",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         t.setEvent(ProductEvent::WaitingForDiffPatch);
         // Both events would stop a regular check. ForceCheck skips them and goes on to compare
         // builds 5117 and 5118.
         t.setEvent(ProductEvent::RecentlyChecked);
     },
     UpdateCheckMode::ForceCheck, ProductCheckCode::NeedsDelayedUpdate,
     "Skipped checking product events for '1207' due to update check mode (ForceCheck).", true},
    {"UpdateAvailable", [](CheckerDecisionTest& t) { t.installedWithUpdate(); }, UpdateCheckMode::Regular,
     ProductCheckCode::NeedsDelayedUpdate, "Update for '1207' needed due to build ID changed: old=5117, new=5118",
     true},
    {"DelayedInTheFuture",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // The three delay rows belong together with UpdateAvailable, where no delay is stored and
         // the answer is NeedsDelayedUpdate. A delay still ahead stops a regular check altogether.
         t.delayUntil(std::chrono::hours(1));
     },
     UpdateCheckMode::Regular, ProductCheckCode::NoOperationNeeded,
     "Update check skipped for product '1207', because it's delayed until 2027-01-15 09:00:00"},
    {"DelayedButForced",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // With a delay stored, ForceCheck answers NeedsUpdating even an hour early. Without one,
         // the same mode gives NeedsDelayedUpdate in ForcedCheckIgnoresTheEvents.
         t.delayUntil(std::chrono::hours(1));
     },
     UpdateCheckMode::ForceCheck, ProductCheckCode::NeedsUpdating, "", true},
    {"DelayRunOut",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // One second past the end is enough for a regular check to move from waiting to
         // NeedsUpdating.
         t.delayUntil(-std::chrono::seconds(1));
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedsUpdating, "", true},
    {"OfflineWithoutBuildIds",
     [](CheckerDecisionTest& t) {
         tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(false);
         CheckedInstallation installation;
         // Neither the installed build nor `latestBuildId` is given, so there is nothing to
         // compare the published 5118 with. With the auto-update feature off this ends in
         // LatestBuildIdUnknown.
         installation.buildId = tolvan::fundamentals::nullOpt;
         t.storeProduct(ProductInstallationState::Offline, ProductOperationState::Nothing, installation);
         t.publishBuilds();
     },
     UpdateCheckMode::Regular, ProductCheckCode::LatestBuildIdUnknown,
     "No BuildId, product is Offline. Latest build should be set for product 1207"},
    {"OfflineWithoutBuildIdsFeatureOn",
     [](CheckerDecisionTest& t) {
         // Same installation as the row before, but the preference is left alone: the row counts
         // on the feature being on when a test starts.
         CheckedInstallation installation;
         installation.buildId = tolvan::fundamentals::nullOpt;
         t.storeProduct(ProductInstallationState::Offline, ProductOperationState::Nothing, installation);
         t.publishBuilds();
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedsInitialSyncForOfflineGame,
     "Update for '1207' needed due to old build ID not specified: new=5118"},
    // Its files changed outside the client at the latest build: they are checked against it.
    {"OfflineAtTheLatestBuild",
     [](CheckerDecisionTest& t) {
         CheckedInstallation installation;
         // Installed and latest build are both 5118. Equal builds end the check in UpToDate, but
         // here the Offline state still asks for a sync.
         installation.buildId = 5118ULL;
         t.storeProduct(ProductInstallationState::Offline, ProductOperationState::Nothing, installation);
         t.publishBuilds();
     },
     UpdateCheckMode::ForceUpdate, ProductCheckCode::NeedsInitialSyncForOfflineGame,
     "Product '1207' is offline at the latest build 5118: its files are checked again."},
    {"OfflineComparedByLatestBuildId",
     [](CheckerDecisionTest& t) {
         tolvan::preferences::Preferences::Instance().setFeatureAutoUpdateGames(false);
         CheckedInstallation installation;
         installation.buildId = tolvan::fundamentals::nullOpt;
         // Takes the place of the absent `buildId` in the comparison: 5118 against the published
         // 5118 shows no change, so nothing is needed. Without this line the feature-off case
         // would be LatestBuildIdUnknown.
         installation.latestBuildId = 5118ULL;
         t.storeProduct(ProductInstallationState::OfflineUnplayable, ProductOperationState::Nothing, installation);
         t.publishBuilds();
     },
     UpdateCheckMode::Regular, ProductCheckCode::NoOperationNeeded},
    {"UpdatedOutsideClient",
     [](CheckerDecisionTest& t) {
         // A newer build is published as well, yet the answer is to re-enable syncing and not an
         // update, so no payload is expected.
         t.storeProduct(ProductInstallationState::InstalledUpdatedOutsideClient, ProductOperationState::Nothing);
         t.publishBuilds();
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedToReenableSync},
    {"SingleGameMode",
     [](CheckerDecisionTest& t) {
         t.installedWithUpdate();
         // Outranks even ForceUpdate, which would otherwise give NeedsUpdating for this product.
         t.singleGameMode.enabled = true;
     },
     UpdateCheckMode::ForceUpdate, ProductCheckCode::NoOperationNeeded,
     "The product '1207' will not automatically update as the client is in single game mode."},
    {"ForceUpdate", [](CheckerDecisionTest& t) { t.installedWithUpdate(); }, UpdateCheckMode::ForceUpdate,
     ProductCheckCode::NeedsUpdating, "", true},
    {"UpToDate",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
         // The only published build equals the installed 5117, so there is no difference to act
         // on.
         t.publishBuilds({5117});
     },
     UpdateCheckMode::Regular, ProductCheckCode::NoOperationNeeded},
    {"UpdatesDisabledRemotely",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
         // The raw string keeps its quotation marks, so the quoted word is passed on as it stands.
         // Build 5118 is newer than 5117, but the remote switch wins over the update.
         t.publishBuilds({5117, 5118}, {}, R"("disable_update")");
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedToDisableSync},
    {"MissingDlc",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
         // The build stays at 5117 while DLC 1300 is published, so the DLC alone is the reason for
         // the operation.
         t.publishBuilds({5117}, {"1300"});
     },
     UpdateCheckMode::Regular, ProductCheckCode::NeedsDlcInstallation},
    {"NewDlcOfTheLatestBuild",
     [](CheckerDecisionTest& t) {
         t.storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
         // The same DLC arrives together with build 5118. The update then takes it along, and 1300
         // appears in the result's set instead of leading to a separate DLC installation.
         t.publishBuilds({5117, 5118}, {"1300"});
     },
     UpdateCheckMode::Regular,
     ProductCheckCode::NeedsDelayedUpdate,
     "Adding DLC 1300 during update of product (1207), because it didn't exist in previous game version but it is "
     "owned.",
     true,
     {ProductId("1300")}},
};

// The row name becomes part of the test name, so names must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryRule, CheckerDecisionTest, testing::ValuesIn(checkerDecisionRows),
                         [](const testing::TestParamInfo<CheckerDecisionRow>& info) { return info.param.name; });

TEST_F(ProductChecksTest, ASecondRegularCheckWithinTheNormalIntervalAsksNothingButAForcedOneDoes)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    publishBuilds();
    // One checker and one state snapshot serve all four checks, so the differing answers come from
    // what earlier checks recorded and from the clock, not from the product.
    ProductOperationNeededChecker checker(sender, abortSignal, singleGameMode, systemClock);
    const auto state = storedStateOf();
    EXPECT_EQ(checker.doCheckProduct(gameId, state, UpdateCheckMode::Regular).code(),
              ProductCheckCode::NeedsDelayedUpdate);
    const std::size_t hits = buildsListHits();

    const tolvan::service_library::LogCapture capture;
    EXPECT_EQ(checker.doCheckProduct(gameId, state, UpdateCheckMode::Regular).code(),
              ProductCheckCode::NoOperationNeeded);
    EXPECT_TRUE(capture.contains("Game '1207' update has been recently checked, further checking is not needed."));
    // Equality proves that the second check was stopped before it reached the backend, which the
    // code alone would not show.
    EXPECT_EQ(buildsListHits(), hits);

    EXPECT_EQ(checker.doCheckProduct(gameId, state, UpdateCheckMode::ForceCheck).code(),
              ProductCheckCode::NeedsDelayedUpdate);
    // Only growth is asserted, so the test does not depend on how many requests one check makes.
    EXPECT_GT(buildsListHits(), hits);

    // Past the normal interval the regular check runs again.
    eventClock.advance(std::chrono::minutes(tolvan::preferences::ConfigurationProvider::instance().normalInterval(
        tolvan::preferences::ConfigurationProvider::TimeIntervalResolution::Minutes)));
    // A fresh baseline is needed because the forced check has raised the count. The clock has
    // moved by exactly one interval, so reaching the limit already allows the next regular check.
    const std::size_t forcedHits = buildsListHits();
    EXPECT_EQ(checker.doCheckProduct(gameId, state, UpdateCheckMode::Regular).code(),
              ProductCheckCode::NeedsDelayedUpdate);
    EXPECT_GT(buildsListHits(), forcedHits);
}

TEST_F(ProductChecksTest, AMissingSettingsRowEndsTheCheckAtTheCaller)
{
    storeProduct(ProductInstallationState::Installed, ProductOperationState::Nothing);
    publishBuilds();
    execute("DELETE FROM ProductSettings");
    commitDatabase();
    ProductOperationNeededChecker checker(sender, abortSignal, singleGameMode, systemClock);
    int emitted = 0;
    // With a direct connection the lambda runs inside the emit, before `checkProduct` could
    // return. A queued one would need an event loop, and the zero below would then prove nothing.
    QObject::connect(
        &checker, &ProductOperationNeededStateUpdater::checkForUpdateManifest, &checker,
        [&emitted](const ProductCheckResult&) { ++emitted; }, Qt::DirectConnection);
    EXPECT_THROW(checker.checkProduct(gameId, storedStateOf(), UpdateCheckMode::ForceCheck), std::exception);
    EXPECT_EQ(emitted, 0);
}

}  // namespace
}  // namespace TolvanClient::product_checks_test
