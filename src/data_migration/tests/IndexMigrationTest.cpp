/*
 * Runs the legacy index migration on a main database and an index kept in the test's storage
 * folder, and checks what is left afterwards. A test seeds rows with SQL where it needs them,
 * writes an index entry, and calls migrate(), which commits, migrates and reopens the database.
 * The results are then read from three places: the tables through rows(), the InstalledProducts
 * singleton, and the captured log. The singleton is shared by the tests in the process, so it is
 * reset when a fixture is built and again just before the migration. The parameterised test at the
 * end runs one language mismatch under two operation states.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management_legacy/InstalledProducts.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "service_library/LogCapture.h"

#include "product_management_legacy/tests/LegacyIndexTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::ProductId;
using product_management_legacy::tests::legacyBuild;
using product_management_legacy::tests::plainIndexEntry;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;

// A main database and a current "index.db" in the test's storage folder; the legacy store is
// loaded from the index as the migration asks for it.
class IndexMigrationTest : public product_management_legacy::tests::LegacyIndexTest {
protected:
    IndexMigrationTest()
    {
        // The index has to exist before writeEntry() can add to it; the test that wants none
        // deletes the file again.
        makeCurrentIndex();
        // The singleton outlives a single test, so products loaded by an earlier one must not
        // carry over.
        product_management::InstalledProducts::Instance().resetForTesting();
    }

    // Stores one entry through an index session of its own. The session is a local, so it is
    // closed on return, before migrate() lets the legacy store read the index.
    void writeEntry(const product_management_legacy::index::ProductIndexEntry& entry)
    {
        product_management_legacy::index::ProductIndexSession indexSession;
        product_management_legacy::index::insertOrUpdateProductInIndex(entry, indexSession.session());
    }

    // Product 10 in build 100 with DLC 11, which the language data does not name, installed in
    // English and being installed to build 200.
    static product_management_legacy::index::ProductIndexEntry installingEntry()
    {
        // 555 is the installation id on the legacy side. Tests compare the migrated record with it
        // to see whether the legacy id was taken over or a new one was made.
        product_management_legacy::index::ProductIndexEntry entry = plainIndexEntry("10", std::uint64_t{555});
        // The two builds differ only in their number, so a 100 or a 200 in a result tells whether
        // it came from the current or the target build.
        entry.currentBuild = legacyBuild("10", 100ULL, {ProductId("11")}, "en-US");
        entry.targetBuild = legacyBuild("10", 200ULL, {ProductId("11")}, "en-US");
        entry.operationState = ProductOperationState::Installing;
        return entry;
    }

    // The main database's record of product 10 installed at `path` in English.
    void installInMainDatabase(const std::string& path, int generation)
    {
        execute("INSERT INTO Products (id) VALUES (10)");
        execute("INSERT INTO InstalledProducts (productId) VALUES (10)");
        // The language id is looked up by its code, so the SELECT supplies the row: if Languages
        // had no 'en-US', nothing would be inserted and no error raised. Installation id 42
        // differs from the 555 of the index entries, which makes a takeover visible.
        execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, "
                "installationId) SELECT 10, " +
                std::to_string(generation) + ", id, '" + path + "', 42 FROM Languages WHERE code = 'en-US'");
    }

    // Commits the test's rows, runs the migration and opens a session that sees its results.
    void migrate()
    {
        reopenDatabase();
        // Tests write rows straight into the tables, behind the singleton's back. Dropping its
        // state here makes the migration start from those rows.
        product_management::InstalledProducts::Instance().resetForTesting();
        // The store is built inside the lambda, so the index is read when the migration calls it
        // and not earlier. The lambda returns by value, so the result does not refer to the local
        // store that is destroyed on return.
        migrateIndexProducts([] {
            const product_management_legacy::InstalledProducts legacy;
            return legacy.products();
        });
        reopenDatabase();
    }

    bool indexExists() const
    {
        // With the error_code overload a failing check gives false instead of throwing out of an
        // expectation.
        std::error_code error;
        return std::filesystem::exists(indexPath(), error);
    }

    // Held as a member so that the queue registration covers the whole test body, including the
    // migration.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
    // Tests count fragments of lines, not whole ones, so an expected text may stop before a part
    // that varies.
    service_library::LogCapture m_log;
};

TEST_F(IndexMigrationTest, AnInstallingProductReachesTheMainDatabaseWithItsDlcLanguagesAndTarget)
{
    writeEntry(installingEntry());

    migrate();

    // Product 11 occurs only in the DLC lists of the builds. It therefore gets a row with 10 as
    // its parent, but no name.
    EXPECT_EQ(rows("SELECT id, name, parentId FROM Products WHERE id IN (10, 11) ORDER BY id"),
              (std::vector<std::string>{"10|Game 10|<NULL>", "11|<NULL>|10"}));
    // Languages are stored for the installed build and for the target, so both 100 and 200 must
    // appear.
    EXPECT_EQ(rows("SELECT DISTINCT buildId FROM AvailableLanguages WHERE productId = 10 ORDER BY buildId"),
              (std::vector<std::string>{"100", "200"}));
    // Only the id is set before the read; the build and the path checked below come from the
    // database.
    product_management::ProductModificationTarget target(ProductId("10"));
    session() >> target;
    EXPECT_EQ(target.buildIdentification.buildId, fundamentals::Optional<unsigned long long>(200ULL));
    EXPECT_EQ(target.installationPath, "/games/10");
    EXPECT_EQ(m_log.count("All 1 products were migrated successfully."), 1U);
    EXPECT_FALSE(indexExists());

    // Without a record in the main database the product is taken as imported: a new record.
    EXPECT_EQ(m_log.count("The product '10' is not found in the database, assumed to have been imported without "
                          "any game files."),
              1U);
    const product_management::InstalledProduct record =
        product_management::InstalledProducts::Instance().product(ProductId("10"));
    // The new record starts at generation 2, whereas a record that already existed keeps its own,
    // as the next test shows with 1.
    EXPECT_EQ(record.generation(), 2);
    // The installed record stays at the current build 100; build 200 is found only in the
    // modification target.
    EXPECT_EQ(record.buildIdentification.buildId, fundamentals::Optional<unsigned long long>(100ULL));
    EXPECT_EQ(record.buildIdentification.dlcs, (std::set<ProductId>{ProductId("11")}));
    // For a product taken as imported, the id in the index is not reused.
    EXPECT_NE(record.installationId(), 555U);
    // The migration must leave no lock behind, since a product that stays locked cannot be locked
    // by a later operation.
    EXPECT_FALSE(product_management::ProductLocker::Instance().isLocked(ProductId("10")));
}

TEST_F(IndexMigrationTest, AProductTheMainDatabaseHeldTakesTheLegacyInstallationIdAndPath)
{
    // Each value differs from the index entry or from the default of a new record, so the result
    // shows which side wins: id 42 becomes 555, '/old/place' becomes '/games/10', and generation 1
    // stays 1 instead of becoming 2.
    installInMainDatabase("/old/place", 1);
    writeEntry(installingEntry());

    migrate();

    const product_management::InstalledProduct record =
        product_management::InstalledProducts::Instance().product(ProductId("10"));
    EXPECT_EQ(record.installationId(), 555U);
    EXPECT_EQ(record.installPath(), "/games/10");
    EXPECT_EQ(record.generation(), 1);
    EXPECT_EQ(record.buildIdentification.dlcs, (std::set<ProductId>{ProductId("11")}));
    // Reading the table as well shows that the change was stored, and that the old row was updated
    // and not joined by a second one.
    EXPECT_EQ(rows("SELECT installationId, installationPath, generation FROM InstalledBaseProducts"),
              std::vector<std::string>{"555|/games/10|1"});
    EXPECT_FALSE(m_log.contains("is not found in the database"));
    EXPECT_EQ(m_log.count("All 1 products were migrated successfully."), 1U);
}

TEST_F(IndexMigrationTest, WithoutAnIndexAnEmptyOneIsMigratedAndDeleted)
{
    // The fixture has already made an index, so it is removed first. The ASSERT ends the test if
    // the file is still there, because the later check for its absence would then mean something
    // else.
    std::filesystem::remove(indexPath());
    ASSERT_FALSE(indexExists());

    migrate();

    // No products at all still counts as success, and the removal is logged as it is after a
    // migration with products.
    EXPECT_EQ(m_log.count("All 0 products were migrated successfully."), 1U);
    EXPECT_EQ(m_log.count("Removing index.db after migration."), 1U);
    EXPECT_FALSE(indexExists());
    EXPECT_EQ(rows("SELECT count(*) FROM InstalledProducts"), std::vector<std::string>{"0"});
}

TEST_F(IndexMigrationTest, NamesOverwriteOnlyTheProductAndItsKnownDlcs)
{
    // Products 10, 11 and 12 have names that could be overwritten; 13 has no row yet.
    execute("INSERT INTO Products (id, name) VALUES (10, 'Old name'), (11, 'Old DLC name'), (12, 'Old extra')");
    product_management_legacy::index::ProductIndexEntry entry = plainIndexEntry("10", std::uint64_t{555});
    entry.currentBuild = legacyBuild("10", 100ULL, {ProductId("11")}, "en-US");
    const fundamentals::language::Language english("en-US");
    // The language data names 10 with blanks only, says nothing of 11, and adds 12 and 13, which
    // the build does not list as DLCs. Names are trimmed before use: ' Bonus ' is stored as
    // 'Bonus', while '   ' leaves nothing and ends as NULL.
    entry.availableLanguages =
        content_system::legacy::AvailableProductLanguages({{ProductId("10"), {"   ", {english}}},
                                                           {ProductId("12"), {"New extra", {english}}},
                                                           {ProductId("13"), {" Bonus ", {english}}}});
    writeEntry(entry);

    migrate();

    // A blank name clears the product's; the DLC the language data does not know keeps its name
    // (the installed record makes it the product's DLC); the other ids only get a row when they
    // have none.
    EXPECT_EQ(
        rows("SELECT id, name, parentId FROM Products WHERE id BETWEEN 10 AND 13 ORDER BY id"),
        (std::vector<std::string>{"10|<NULL>|<NULL>", "11|Old DLC name|10", "12|Old extra|<NULL>", "13|Bonus|10"}));
    // The DLC without languages of its own is offered in the installed language.
    EXPECT_EQ(rows("SELECT al.productId, l.code FROM AvailableLanguages AS al INNER JOIN Languages AS l ON l.id = "
                   "al.languageId WHERE al.buildId = 100 ORDER BY al.productId"),
              (std::vector<std::string>{"10|en-US", "11|en-US", "12|en-US", "13|en-US"}));
    EXPECT_EQ(m_log.count("All 1 products were migrated successfully."), 1U);
}

TEST_F(IndexMigrationTest, ARequestedInstallationGetsATargetOfBuildZeroDespiteTheZeroBuildClean_up)
{
    // Product 20 holds a language row of build 0, the kind the clean-up turns into NULL. Product
    // 10 will need such a row itself, for its target.
    execute("INSERT INTO Products (id) VALUES (20)");
    execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 20, 0, id FROM Languages WHERE "
            "code = 'en-US'");
    product_management_legacy::index::ProductIndexEntry entry = plainIndexEntry("10", std::uint64_t{555});
    // This pair of states makes the migration treat the entry as a requested installation, for
    // which no build is known yet.
    entry.installationState = ProductInstallationState::RequestInstall;
    entry.operationState = ProductOperationState::InstallPending;
    writeEntry(entry);

    migrate();

    // Exactly one row was updated, the one of product 20. The clean-up has to come before the
    // target of product 10 is written; in the other order it would also clear the build 0 that
    // this target relies on.
    EXPECT_EQ(m_log.count("Updated 1 rows."), 1U);
    EXPECT_EQ(rows("SELECT buildId FROM AvailableLanguages WHERE productId = 20"), std::vector<std::string>{"<NULL>"});
    EXPECT_EQ(m_log.count("Migrating request install hack for '10'."), 1U);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM AvailableLanguages WHERE productId = 10 AND buildId = 0"),
              std::vector<std::string>{"1"});
    product_management::ProductModificationTarget target(ProductId("10"));
    session() >> target;
    // The build is an optional that holds 0, which is not the same as an empty one.
    EXPECT_EQ(target.buildIdentification.buildId, fundamentals::Optional<unsigned long long>(0ULL));
    // The language change test expects the same pair for a product that is queued again after a
    // failure.
    EXPECT_EQ(rows("SELECT installation, operation FROM ProductStates WHERE productId = 10"),
              std::vector<std::string>{"9|1"});
}

TEST_F(IndexMigrationTest, AnUninstalledProductLosesItsRecordAndInstallationRowsWithoutSettingsGo)
{
    // Two different reasons for removal meet here: product 10 has an index entry that says it is
    // not installed, while product 30 has installation rows in the main database and no entry in
    // the index.
    installInMainDatabase("/games/10", 2);
    execute("INSERT INTO Products (id) VALUES (30)");
    execute("INSERT INTO InstalledProducts (productId) VALUES (30)");
    execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, installationId) "
            "SELECT 30, 2, id, '/games/30', 30 FROM Languages WHERE code = 'en-US'");
    product_management_legacy::index::ProductIndexEntry entry = plainIndexEntry("10", std::uint64_t{555});
    entry.installationState = ProductInstallationState::None;
    writeEntry(entry);

    migrate();

    EXPECT_EQ(m_log.count("Removing product '30' as it's missing both setting and installation data."), 1U);
    EXPECT_EQ(m_log.count("Product '10' is not installed. Removing from installed products (if exists)."), 1U);
    EXPECT_EQ(m_log.count("Skipping migrating cloud synchronization for '10'. The product is not installed."), 1U);
    EXPECT_FALSE(product_management::InstalledProducts::Instance().hasProduct(ProductId("10")));
    // Both installation rows are gone, that of 30 through the clean-up and that of 10 through its
    // entry.
    EXPECT_EQ(rows("SELECT productId FROM InstalledBaseProducts"), std::vector<std::string>{});
    // A product that is not installed counts as migrated, not as failed.
    EXPECT_EQ(m_log.count("All 1 products were migrated successfully."), 1U);
}

// Installed in German while the language data offers English only, and the main database holds
// no installation row whose language could follow.
struct LanguageChangeCase {
    // Operation state of the index entry when the migration meets it.
    ProductOperationState operation;
    // Whether the migration of the product is expected to fail, which then queues it for
    // installation.
    bool fails;
};

class IndexMigrationLanguageChangeTest : public IndexMigrationTest,
                                         public ::testing::WithParamInterface<LanguageChangeCase> {};

TEST_P(IndexMigrationLanguageChangeTest, WithoutAnInstallationRowOnlyAnInstallingProductGoesOn)
{
    product_management_legacy::index::ProductIndexEntry entry = plainIndexEntry("10", std::uint64_t{555});
    // German is not among the languages on offer, so the migration has to pick another one, here
    // 'en-US'.
    entry.currentBuild = legacyBuild("10", 100ULL, {}, "de-DE");
    entry.operationState = GetParam().operation;
    writeEntry(entry);

    migrate();

    // The switch itself is logged in both cases; only what follows from the missing installation
    // row differs.
    EXPECT_EQ(m_log.count("Changed installation language for product '10' from 'de-DE' to 'en-US'."), 1U);
    // Both counts are taken before the branch, so the same texts are checked for presence in one
    // case and for absence in the other.
    const std::size_t failures = m_log.count(
        "Failed migrating product '10': Installed base product for '10' was not updated with the language change");
    const std::size_t reinstalls = m_log.count("Adding product '10' to be installed because it failed to be migrated.");
    if (GetParam().fails) {
        EXPECT_EQ(failures, 1U);
        EXPECT_EQ(reinstalls, 1U);
        EXPECT_EQ(m_log.count("1 out of 1 products failed to be migrated. Will now add them to be reinstalled."), 1U);
        // No mini-manifest in the game folder: the product is queued from what the database knows.
        EXPECT_EQ(m_log.count("Failed to load mini-manifest for product '10'"), 1U);
        EXPECT_EQ(m_log.count("Added product '10' to install with result '"), 1U);
        EXPECT_FALSE(m_log.contains("All 1 products were migrated successfully."));
        EXPECT_EQ(rows("SELECT installation, operation FROM ProductStates WHERE productId = 10"),
                  std::vector<std::string>{"9|1"});
    } else {
        EXPECT_EQ(failures, 0U);
        EXPECT_EQ(reinstalls, 0U);
        EXPECT_EQ(m_log.count("Installed base product for '10' was not updated with the language change but the "
                              "product is being installed. Proceeding as normal."),
                  1U);
        EXPECT_EQ(m_log.count("All 1 products were migrated successfully."), 1U);
        // The new record carries the changed language although there was no row to update.
        EXPECT_EQ(
            product_management::InstalledProducts::Instance().product(ProductId("10")).buildIdentification.language,
            fundamentals::language::Language("en-US"));
    }
    // The index goes after a failure too, so the queued installation is what keeps the product
    // from being lost.
    EXPECT_FALSE(indexExists());
}

// With Nothing under way the missing row is an error; with Installing it is accepted, since the
// installation is still going on.
INSTANTIATE_TEST_SUITE_P(States, IndexMigrationLanguageChangeTest,
                         ::testing::Values(LanguageChangeCase{ProductOperationState::Nothing, true},
                                           LanguageChangeCase{ProductOperationState::Installing, false}));

}  // namespace

}  // namespace tolvan::data_migration::internals
