/*
 * Checks which operations the checker offers for one product, and the reasons it gives for
 * refusing others, as the stored builds, the product's state, the jobs, the phase and the game
 * time change. A fixture test writes rows through its database session, installs the product into
 * a temporary folder where needed, runs a new checker and compares operation names. An installed
 * product is entered both in the environment's list and in the InstalledProducts singleton, and
 * tests that reinstall it have to clear both. The singleton and the mini-manifest cache outlast a
 * test, so the fixture cleans them up.
 */
#include "user_library/internals/AvailableOperationsCheckerQov.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "content_system/BuildsList.h"
#include "fundamentals/Constants.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/ProductState.h"
#include "product_update_delaying/DelayedAutoUpdate.h"
#include "service_library/LogCapture.h"
#include "test_support/TemporaryDirectory.h"
#include "user_library/ProductOperationPhaseMonitor.h"
#include "user_library/ScreenshotLocation.h"
#include "user_library/tests/AvailableOperationsTestEnvironment.h"
#include "user_library/tests/UserDataDatabaseTest.h"
#include "json/Object.h"

#include <Poco/Data/SQLite/Utility.h>
#include <Poco/JSON/Object.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using environment_test::AvailableOperationsTestEnvironment;
using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using scheduling::ProductOperationPhase;

// The same product in two forms: the database rows use the id 12, while the checker is given the
// release key.
const ProductId qovCheckProduct("12");
const GameReleaseKey qovCheckKey("qov_12");

// The refused operations with their reasons and the offered ones as "available", by name.
std::map<std::string, std::string> qovOutcome(const AvailableOperationsChecker::Outcome& outcome)
{
    std::map<std::string, std::string> described;
    for (const auto& [operation, name] : product_management::availableOperationNames()) {
        // Tests all bits of the operation, not just one of them, so a name that stood for several
        // bits would count as offered only with the whole set.
        if ((outcome.first & operation) == operation) {
            described[name] = "available";
        }
        // A reason overwrites "available" should an operation have both. An operation with neither
        // gets no entry, which is why a test can expect a count of 0 for a name.
        const auto reason = outcome.second.find(operation);
        if (reason != outcome.second.end()) {
            described[name] = std::string(
                fundamentals::enum_traits::EnumTraits<UnavailableOperationReason>::toValueName(reason->second));
        }
    }
    return described;
}

class AvailableOperationsCheckerQovTest : public testing_support::UserDataDatabaseTest {
protected:
    // The cache is kept by product and the tests share product 12, so a manifest read by an
    // earlier test could otherwise answer for this one.
    AvailableOperationsCheckerQovTest() { offline_products::MiniManifestContents::removeFromCache(qovCheckProduct); }
    ~AvailableOperationsCheckerQovTest() override
    {
        offline_products::MiniManifestContents::removeFromCache(qovCheckProduct);
        // The registry needs the product's lock and a session for the removal. The session is
        // still there, because the base class is destroyed after this body has run.
        if (m_stored) {
            const auto lock = product_management::ProductLocker::Instance().lock(qovCheckProduct, "checks test");
            product_management::InstalledProducts::Instance().remove(qovCheckProduct, lock, session());
        }
    }

    // A stored builds list of the product with builds of the given ids on the default branch.
    void storeBuilds(const std::string& items)
    {
        // The items are pasted into the JSON text as they are, so the caller passes complete build
        // objects; the total of 1 fits the single build that the tests store.
        const std::string text = R"({"total_count": 1, "has_private_branches": false, "items": [)" + items + "]}";
        auto object = json::Object::parse(text);
        // The list takes the parsed object and the text it came from, so both are made from the
        // same string.
        const content_system::BuildsList list(
            qovCheckProduct, std::make_shared<const Poco::JSON::Object>(object->underlying()), text,
            fundamentals::chrono_algorithms::EpochMicroseconds(std::chrono::microseconds(1700000000000000)));
        // Expects a fresh insert, so a test can store the list once. A failed ASSERT leaves this
        // helper but not the calling test, which goes on without the builds.
        ASSERT_EQ(storeOutcome(list).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    }

    static std::string build(unsigned buildId)
    {
        // Adjacent literals are joined around the number: build(7) yields "build_id": 7, which is
        // newer than the build 5 that install() uses.
        return R"({"product_id": "12", "version_name": "v", "public": true, "generation": 2, "build_id": )" +
               std::to_string(buildId) +
               R"(, "urls": [{"endpoint_name": "one", "priority": 1, "url_format": "https://one.cdn/manifests", )"
               R"("parameters": {}, "max_fails": 3, "fallback_only": false, "supports_generation": [2]}]})";
    }

    void storeState(ProductInstallationState installation, ProductOperationState operation)
    {
        const product_modification::ProductState state(qovCheckProduct, installation, operation);
        // Any result but InvalidData will do, because a test may store a second state for the same
        // product.
        ASSERT_NE(storeOutcome(state).first, sql_fundamentals::DatabaseOperationResult::InvalidData);
    }

    // The product installed with build 5 in the test's folder, its mini-manifest as given.
    void install(bool autoUpdate, const std::string& miniManifest)
    {
        // The folder, the executable and the info file are laid out so that the play task
        // "twelve.exe" of the manifest finds a real file.
        std::filesystem::create_directories(m_folder / "Contents/Resources");
        std::ofstream(m_folder / "twelve.exe") << "game";
        {
            // The block closes the file, so the manifest is completely written before the product
            // is stored and a checker can read it.
            std::ofstream file(m_folder / "Contents/Resources/qovgame-12.info");
            file << miniManifest;
        }
        product_management::ProductSettings settings(qovCheckKey);
        settings.autoUpdateEnabled = autoUpdate;
        // Appends to the list. A test that installs again clears it first, or the product would be
        // listed twice.
        m_environment.installed.emplace_back(
            product_management::ProductBuildIdentification(qovCheckProduct, 5ULL, {},
                                                           fundamentals::language::Language("en-US"), {}, {}),
            1, m_folder.string(), settings, product_management::ProductConfiguration(qovCheckProduct),
            fundamentals::Optional<product_management::InstalledProduct::InstallationDate>());
        // OR IGNORE lets a test install repeatedly: the product and language rows of the first
        // call are kept.
        execute("INSERT OR IGNORE INTO Products (id) VALUES (12)");
        execute("INSERT OR IGNORE INTO AvailableLanguages (productId, buildId, languageId) SELECT 12, 5, id FROM "
                "Languages WHERE code = 'en-US'");
        auto& installed = product_management::InstalledProducts::Instance();
        // The registry starts empty and then receives the same object as the environment's list,
        // so the two agree on build, folder and settings.
        installed.resetForTesting();
        const auto lock = product_management::ProductLocker::Instance().lock(qovCheckProduct, "checks test");
        installed.store(m_environment.installed.back(), lock, session());
        // Tells the destructor that there is a product to remove from the registry.
        m_stored = true;
    }

    static std::string playableManifest()
    {
        // The path is relative to the installation folder and names the file that install()
        // creates there.
        return R"({"gameId": "12", "rootGameId": "12", "name": "Twelve", "playTasks": [{"type": "FileTask", "path": "twelve.exe", )"
               R"("isPrimary": true, "name": "Play", "category": "game"}]})";
    }

    std::map<std::string, std::string> check(ProductOperationPhase phase = ProductOperationPhase::None)
    {
        // A new checker for each call, so changes made to the rows or the environment since the
        // last one are seen. Both callbacks answer false for whatever they are asked.
        AvailableOperationsCheckerQov checker(
            qovCheckKey, m_abort, phase, [](const GameReleaseKey&) { return false; }, session(), m_environment,
            data_pieces::DataPieceQuerySource::Unknown, [](const ProductId&) { return false; });
        return qovOutcome(checker.checkAll());
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    test_support::TemporaryDirectory m_folder;
    AvailableOperationsTestEnvironment m_environment;
    // Constant and not raised by any test, so the checks run to their end.
    const fundamentals::AbortSignal m_abort;
    bool m_stored = false;
};

TEST_F(AvailableOperationsCheckerQovTest, AProductThatIsNeitherInstalledNorInstallingMayBeInstalledOrImported)
{
    storeBuilds(build(7));

    const auto outcome = check();

    // Keeps the offered names only, so that the comparison below is exact: one more offered
    // operation would fail the test, not just a missing one.
    std::map<std::string, std::string> offered;
    for (const auto& [name, state] : outcome) {
        if (state == "available") {
            offered[name] = state;
        }
    }
    EXPECT_EQ(offered, (std::map<std::string, std::string>{{"install", "available"}, {"importFolder", "available"}}));
    for (const char* name : {"abortInstall", "uninstall", "retry"}) {
        EXPECT_EQ(outcome.at(name), "isNotInstalling") << name;
    }
    EXPECT_EQ(outcome.at("changeBranch"), "noBranches");
    for (const char* name : {"verify", "update", "play", "retryCloudSync", "changeBuild"}) {
        EXPECT_EQ(outcome.at(name), "isNotInstalled") << name;
    }
    EXPECT_EQ(outcome.at("showScreenshotsFolder"), "noScreenshotsFolder");
    // Neither offered nor refused with a reason: the checker says nothing about this operation
    // here.
    EXPECT_EQ(outcome.count("addToLibrary"), 0U);
    // The answers came from what is stored; the environment counted no request.
    EXPECT_EQ(m_environment.requests.requests(), 0);
}

// Both sources have to agree. Each of the last three rows takes away or contradicts one of them,
// and the product then counts as not installed.
TEST_F(AvailableOperationsCheckerQovTest, InstalledTakesBothTheStoredStateAndTheInstalledList)
{
    struct Row {
        const char* name;
        bool listed;
        // Empty stands for no row in ProductStates, which is a different case from a stored None.
        fundamentals::Optional<ProductInstallationState> state;
        bool installed;
    };
    const std::vector<Row> rows{
        {"listed and stored installed", true, ProductInstallationState::Installed, true},
        {"listed, stored as not installed", true, ProductInstallationState::None, false},
        {"listed, no stored state", true, {}, false},
        {"stored installed, not listed", false, ProductInstallationState::Installed, false},
    };
    storeBuilds(build(7));
    for (const auto& row : rows) {
        execute("DELETE FROM ProductStates");
        // Clears the environment's list but not the registry, which still holds the product from
        // the third row when the fourth one runs. The expected false shows that the checker goes
        // by the environment's list.
        m_environment.installed.clear();
        if (row.listed) {
            install(false, playableManifest());
        }
        if (row.state.hasValue()) {
            storeState(*row.state, ProductOperationState::Nothing);
        }
        // Built here instead of through check(), since the test asks the checker itself and not
        // its outcome.
        AvailableOperationsCheckerQov checker(
            qovCheckKey, m_abort, ProductOperationPhase::None, [](const GameReleaseKey&) { return false; }, session(),
            m_environment, data_pieces::DataPieceQuerySource::Unknown, [](const ProductId&) { return false; });
        EXPECT_EQ(checker.isInstalled(), row.installed) << row.name;
        // The installed product is asked for only where there is one.
        if (row.installed) {
            EXPECT_EQ(checker.installedProduct().productId(), qovCheckProduct) << row.name;
        }
    }
}

TEST_F(AvailableOperationsCheckerQovTest, AnInstallMayBeAbortedOnlyBeforeItsFilesAreMoved)
{
    storeBuilds(build(7));
    // An install under way is described by three things together: the stored operation, a
    // scheduled job and the phase passed to check(). The test keeps the first two and changes the
    // phase.
    storeState(ProductInstallationState::None, ProductOperationState::Installing);
    m_environment.jobs.setScheduled(qovCheckProduct);

    const auto downloading = check(ProductOperationPhase::DownloadingFiles);
    EXPECT_EQ(downloading.at("abortInstall"), "available");
    EXPECT_EQ(downloading.at("uninstall"), "hasScheduledJob");
    EXPECT_EQ(downloading.at("retry"), "operationFailedWithNonRetryError");

    // Once files are being moved the two answers swap: aborting is refused and uninstalling is
    // offered in its place.
    const auto moving = check(ProductOperationPhase::MovingFiles);
    EXPECT_EQ(moving.at("abortInstall"), "isMovingFilesOrLater");
    EXPECT_EQ(moving.at("uninstall"), "available");
    EXPECT_EQ(m_environment.requests.requests(), 0);
}

TEST_F(AvailableOperationsCheckerQovTest, AnUpdateIsOfferedForAPostponedAutomaticUpdateOrANewerBuild)
{
    storeBuilds(build(7));
    storeState(ProductInstallationState::Installed, ProductOperationState::Nothing);

    // Automatic updates are on. Build 7 is already newer than the installed 5, yet that alone does
    // not offer the update.
    install(true, playableManifest());
    EXPECT_EQ(check().at("update"), "noUpdateAvailable") << "automatic updates wait for their delayed row";
    {
        // Captures the log so that a failure of the play check prints the last logged line, a
        // likely hint at the cause.
        const service_library::LogCapture capture;
        EXPECT_EQ(check().at("play"), "available") << (capture.lines().empty() ? "" : capture.lines().back());
    }

    // The row that marks the automatic update as postponed; with it the same installation is
    // offered the update.
    const product_update_delaying::DelayedAutoUpdate delayed(qovCheckProduct);
    ASSERT_EQ(storeOutcome(delayed).first, sql_fundamentals::DatabaseOperationResult::Inserted);
    EXPECT_EQ(check().at("update"), "available");

    // Both places must forget the product before it is installed again with other settings.
    m_environment.installed.clear();
    {
        const auto lock = product_management::ProductLocker::Instance().lock(qovCheckProduct, "checks test");
        product_management::InstalledProducts::Instance().remove(qovCheckProduct, lock, session());
    }
    install(false, playableManifest());
    // Without the delayed row the newer build is the one thing left that can offer the update, now
    // that automatic updates are off.
    execute("DELETE FROM DelayedAutoUpdates");
    EXPECT_EQ(check().at("update"), "available") << "build 7 is newer than the installed 5";

    // A game time for the key is how the environment says that the game runs. Play, offered
    // before, is then refused.
    m_environment.tracker.setGameTime({{qovCheckKey, std::chrono::minutes(3)}});
    const auto running = check();
    EXPECT_EQ(running.at("uninstall"), "isInstalled");
    EXPECT_EQ(running.at("play"), "isRunning");
    EXPECT_EQ(m_environment.requests.requests(), 0);
}

TEST_F(AvailableOperationsCheckerQovTest, ABrokenMiniManifestMakesPlayUnavailableWithAWarning)
{
    storeBuilds(build(7));
    storeState(ProductInstallationState::Installed, ProductOperationState::Nothing);
    // Not valid JSON, while the rest of the installation is in order, so the result can be put
    // down to the manifest.
    install(true, "{broken");
    const service_library::LogCapture capture;

    // The reason does not mention the manifest, so the warning checked below is where the cause
    // can be found.
    EXPECT_EQ(check().at("play"), "hasNoScheduledJob");

    EXPECT_TRUE(capture.contains("Failed to load mini-manifest while filling available operations for product '12': "));
}

TEST_F(AvailableOperationsCheckerQovTest, TheScreenshotsFolderIsNamedAfterTheGameAndNeverLeavesTheScreenshotsFolder)
{
    // Without an installation there is no name to build a folder from, and the result is empty
    // instead of an error.
    EXPECT_EQ(screenshotLocation(qovCheckProduct), "") << "not installed";
    EXPECT_FALSE(screenshotLocationExists(qovCheckProduct));

    struct Row {
        const char* name;
        std::string expected;
    };
    // Each character that would split the path is replaced, so "A/B:C" becomes the single folder
    // "A-B-C". The names "." and ".." contain nothing to replace but would point at the
    // screenshots folder itself or its parent, so they give no location.
    const std::vector<Row> rows{
        {"A/B:C", fundamentals::constants::defaultScreenshotsPath + "/A-B-C"},
        {"..", ""},
        {".", ""},
        {"", ""},
    };
    for (const auto& row : rows) {
        // Without this the cached manifest of the row before would be used, and its name with it.
        offline_products::MiniManifestContents::removeFromCache(qovCheckProduct);
        // Skipped on the first pass, when nothing has been installed yet.
        if (m_stored) {
            const auto lock = product_management::ProductLocker::Instance().lock(qovCheckProduct, "checks test");
            product_management::InstalledProducts::Instance().remove(qovCheckProduct, lock, session());
            m_environment.installed.clear();
        }
        install(true, std::string(R"({"gameId": "12", "rootGameId": "12", "name": ")") + row.name +
                          R"(", "playTasks": [{"type": "FileTask", "path": "twelve.exe", "isPrimary": true, )"
                          R"("name": "Play", "category": "game"}]})");
        EXPECT_EQ(screenshotLocation(qovCheckProduct), row.expected) << row.name;
        // The test creates no screenshots folder, so even the row with a usable name finds none.
        EXPECT_FALSE(screenshotLocationExists(qovCheckProduct)) << row.name;
    }
}

// Goes through the singleton monitor, so it uses an id that the other tests here do not, and sets
// the phase back to None at the end.
TEST(ProductOperationPhaseLookup, TheMonitorsPhaseOfTheReleasesProduct)
{
    auto& monitor = ProductOperationPhaseMonitor::Instance();
    monitor.setPhase(ProductId("9812"), ProductOperationPhase::None);
    EXPECT_EQ(productOperationPhase(GameReleaseKey("qov_9812")), ProductOperationPhase::None);
    monitor.setPhase(ProductId("9812"), ProductOperationPhase::MovingFiles);
    EXPECT_EQ(productOperationPhase(GameReleaseKey("qov_9812")), ProductOperationPhase::MovingFiles);
    monitor.setPhase(ProductId("9812"), ProductOperationPhase::None);
    // Setting None leaves no entry behind: the monitor answers with an empty Optional, which
    // productOperationPhase() reports as None.
    EXPECT_FALSE(monitor.phase(ProductId("9812")).hasValue());
}

// A session outside a transaction: the checker's reads share one transaction, ended when the
// checker goes, with the same outcome as inside the caller's transaction; a caller's own
// transaction is left open.
TEST_F(AvailableOperationsCheckerQovTest, TheChecksShareOneReadTransactionOnlyWhenTheCallerHasNone)
{
    storeBuilds(build(7));
    storeState(ProductInstallationState::None, ProductOperationState::Nothing);
    // Taken while the fixture's transaction is open, as the outcome to compare with later.
    const auto inCallersTransaction = check();
    sqlite3* connection = Poco::Data::SQLite::Utility::dbHandle(session());
    // SQLite returns 0 while a transaction is open on the connection and a non-zero value outside
    // one. Asking the handle also shows transactions that the Poco session does not know of.
    EXPECT_EQ(sqlite3_get_autocommit(connection), 0);

    // From here the caller has no transaction; the ASSERT makes sure of it, as the checks below
    // would prove nothing otherwise.
    m_database->release();
    ASSERT_NE(sqlite3_get_autocommit(connection), 0);
    {
        AvailableOperationsCheckerQov checker(
            qovCheckKey, m_abort, ProductOperationPhase::None, [](const GameReleaseKey&) { return false; }, session(),
            m_environment, data_pieces::DataPieceQuerySource::Unknown, [](const ProductId&) { return false; });
        // The transaction is there as soon as the checker is built, before checkAll() reads
        // anything. The session still reports none, so the checker did not open it through the
        // session.
        EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
        EXPECT_FALSE(session().isTransaction());
        EXPECT_EQ(qovOutcome(checker.checkAll()), inCallersTransaction);
    }
    // The end of the block destroyed the checker, and its transaction ended with it.
    EXPECT_NE(sqlite3_get_autocommit(connection), 0);
    EXPECT_FALSE(session().isTransaction());

    // The opposite case: the fixture's transaction is open again before the checker is built.
    m_database->reacquire();
    storeState(ProductInstallationState::None, ProductOperationState::Installing);
    m_environment.jobs.setScheduled(qovCheckProduct);
    EXPECT_EQ(check(ProductOperationPhase::DownloadingFiles).at("abortInstall"), "available");
    // The checker inside check() is gone by now, yet the caller's transaction is still open, for
    // the session and for SQLite alike.
    EXPECT_TRUE(session().isTransaction());
    EXPECT_EQ(sqlite3_get_autocommit(connection), 0);
}

}  // namespace
}  // namespace tolvan::user_library::internals
