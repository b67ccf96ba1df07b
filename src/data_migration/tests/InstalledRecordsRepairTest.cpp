/*
 * Exercises the steps that repair or drop inconsistent records in the main database. Each test
 * inserts good and broken rows side by side, calls commitRows() so that the step sees them, runs
 * the step, and calls reopenDatabase() before it reads the tables again. The good rows matter as
 * much as the broken ones, since they show that a step does not remove too much. Log lines are
 * counted to tell which rule removed or kept a record.
 */
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/tests/MigrationTestSupport.h"
#include "product_management/ProductLocker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolvan::data_migration::internals {
namespace {

using fundamentals::ProductId;
using testing::ElementsAre;

// Adds rows that installProduct() is not used for: modification targets, and the state and file
// rows whose fate is followed when an installation is removed.
class InstalledRecordsRepairTest : public testing_support::MigrationStorageTest {
protected:
    // A modification target of the product towards build 5 in English at the path.
    void addBaseTarget(const std::string& id, const std::string& path)
    {
        // OR IGNORE lets the helper be used for a product that is already installed, such as 2 or
        // 20, as well as for a new one such as 3.
        execute("INSERT OR IGNORE INTO Products (id) VALUES (" + id + ")");
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + id +
                ", 5, id FROM Languages WHERE code = 'en-US'");
        execute("INSERT INTO ModificationTargets (productId) VALUES (" + id + ")");
        // The base target names the same product, build 5 and language as the AvailableLanguages
        // row inserted just before it.
        execute("INSERT INTO BaseModificationTargets (productId, languageId, installationPath, buildId) SELECT " + id +
                ", id, '" + path + "', 5 FROM Languages WHERE code = 'en-US'");
    }

    void addStateAndFile(const std::string& id)
    {
        execute("INSERT INTO ProductStates (productId, installation, operation) VALUES (" + id + ", 3, 0)");
        execute("INSERT INTO GameFiles (installPath, productId, hash, fileAttribute) VALUES ('bin/g', " + id +
                ", 'h', 0)");
    }
};

TEST_F(InstalledRecordsRepairTest, RelativeInstallationPathsLoseTheirRecords)
{
    // Five products cover the combinations: 1 is installed at a relative path, 2 at an absolute
    // path with a relative target, 3 has only a relative target, 4 is relative but locked, and 6
    // has only an absolute target.
    installProduct("1", "Games/X");
    addStateAndFile("1");
    installProduct("2", "/Games/X");
    addStateAndFile("2");
    addBaseTarget("2", "relative/2");
    addBaseTarget("3", "Games/T");
    // Product 3 is not installed, so nothing but its target justifies this state, and the state
    // must go with the target.
    execute("INSERT INTO ProductStates (productId, installation, operation) VALUES (3, 0, 1)");
    addBaseTarget("6", "/absolute/6");
    installProduct("4", "locked/4");
    commitRows();
    // The lock lives until the end of the test, so the step cannot take product 4 and has to leave
    // its record as it is.
    const product_management::ProductLock heldElsewhere =
        product_management::ProductLocker::Instance().lock(ProductId("4"), "someone else");

    fixRelativePathsInDb();

    reopenDatabase();
    EXPECT_THAT(rows("SELECT productId FROM InstalledProducts ORDER BY productId"), ElementsAre("2", "4"));
    EXPECT_THAT(rows("SELECT productId FROM InstalledBaseProducts ORDER BY productId"), ElementsAre("2", "4"));
    // Product 4 is kept but was never given file or state rows, so only 2 is left here.
    EXPECT_THAT(rows("SELECT productId FROM GameFiles ORDER BY productId"), ElementsAre("2"));
    EXPECT_THAT(rows("SELECT productId FROM ProductStates ORDER BY productId"), ElementsAre("2"))
        << "a target's state stays while its product is installed";
    // The relative targets of 2 and 3 are dropped, while 2 itself stays installed: a bad target
    // does not cost a product its installation.
    EXPECT_THAT(rows("SELECT productId FROM ModificationTargets ORDER BY productId"), ElementsAre("6"));
    // The singleton has to agree with the tables, both for the removed product and for the locked
    // one.
    EXPECT_FALSE(product_management::InstalledProducts::Instance().hasProduct(ProductId("1")));
    EXPECT_TRUE(product_management::InstalledProducts::Instance().hasProduct(ProductId("4")));
    // The last text ends before the name of the lock's owner.
    for (const char* line : {
             "Path for product modification target for '2' is not absolute: relative/2. Removing the entry.",
             "Path for product modification target for '3' is not absolute: Games/T. Removing the entry.",
             "Removing product state for '3' because the product is not installed.",
             "Path for installed product '1' is not absolute: Games/X. Removing the entry.",
             "Failed to remove installed product '4': Failed locking product 4. The product is already locked by",
         }) {
        EXPECT_EQ(m_log.count(line), 1u) << line;
    }
}

TEST_F(InstalledRecordsRepairTest, InstalledProductsWithoutAnInstalledBaseGo)
{
    // Product 10 and its DLC 11 are marked as installed, but no InstalledBaseProducts row exists
    // for 10. Product 20 with its DLC 21 is complete and must survive.
    execute("INSERT INTO Products (id) VALUES (10)");
    execute("INSERT INTO Products (id, parentId) VALUES (11, 10)");
    execute("INSERT INTO InstalledProducts (productId) VALUES (10), (11)");
    execute("INSERT INTO ModificationTargets (productId) VALUES (10)");
    installProduct("20", "/Games/20", {"21"});
    commitRows();

    removeMissingBaseProducts();

    reopenDatabase();
    EXPECT_THAT(rows("SELECT productId FROM InstalledProducts ORDER BY productId"), ElementsAre("20", "21"));
    EXPECT_TRUE(rows("SELECT productId FROM ModificationTargets").empty());
    // The rows in Products go as well, not just the installation records.
    EXPECT_THAT(rows("SELECT id FROM Products ORDER BY id"), ElementsAre("20", "21"));
    EXPECT_EQ(m_log.count("Removing missing installed base products '10', '11'."), 1u);
    // The target of 10 had already gone together with its product, so the separate pass over
    // targets finds nothing to count.
    EXPECT_EQ(m_log.count("Removed 0 missing base modification targets."), 1u);
    EXPECT_EQ(m_log.count("Finished missing installed base products migration."), 1u);

    // A target without its base target, and its DLC's target, go by themselves.
    execute("INSERT INTO Products (id) VALUES (30)");
    execute("INSERT INTO Products (id, parentId) VALUES (31, 30)");
    execute("INSERT INTO ModificationTargets (productId) VALUES (30), (31)");
    // A target with its base target, which the second run must keep.
    addBaseTarget("20", "/Games/20");
    commitRows();
    // Without this the removal line of the first run would still be found, and the last check
    // would fail.
    m_log.clear();

    removeMissingBaseProducts();

    reopenDatabase();
    EXPECT_THAT(rows("SELECT productId FROM ModificationTargets"), ElementsAre("20"));
    // Both 30 and its DLC 31 are counted, which makes 2. Neither is installed, so the pass over
    // installed products stays silent.
    EXPECT_EQ(m_log.count("Removed 2 missing base modification targets."), 1u);
    EXPECT_FALSE(m_log.contains("Removing missing installed base products"));
}

TEST_F(InstalledRecordsRepairTest, ReleasePropertiesOfAnUnknownDlcFlagGo)
{
    // One key for each value the flag can have here: -1, 0, 1 and NULL. Only the row with -1 goes;
    // NULL is kept as it is.
    execute("INSERT INTO ReleaseKeys ([key]) VALUES ('qov_1'), ('qov_2'), ('qov_3'), ('qov_4')");
    execute("INSERT INTO ReleaseProperties (releaseKey, isDlc) VALUES ('qov_1', -1), ('qov_2', 0), ('qov_3', 1), "
            "('qov_4', NULL)");
    commitRows();

    removeUnknownIsDlc();

    reopenDatabase();
    // Joining text with NULL gives NULL in SQL, so IFNULL is needed to make the row of 'qov_4'
    // readable.
    EXPECT_THAT(rows("SELECT releaseKey || '|' || IFNULL(isDlc, 'null') FROM ReleaseProperties ORDER BY releaseKey"),
                ElementsAre("qov_2|0", "qov_3|1", "qov_4|null"));
}

TEST_F(InstalledRecordsRepairTest, InstalledProductsWithoutAConfigurationGetAnEmptyOne)
{
    installProduct("1", "/Games/1");
    installProduct("2", "/Games/2");
    // Only product 2 has a configuration, with a fixed creation time that a rewritten row would
    // not keep.
    execute("INSERT INTO ProductConfiguration (productId, createdAt) VALUES (2, '2020-01-01 00:00:00')");
    commitRows();

    fixMissingProductConfiguration();

    reopenDatabase();
    EXPECT_THAT(rows("SELECT productId FROM ProductConfiguration ORDER BY productId"), ElementsAre("1", "2"));
    // The old time proves that the existing row was left alone and not replaced by an empty one.
    EXPECT_THAT(rows("SELECT createdAt FROM ProductConfiguration WHERE productId = 2"),
                ElementsAre("2020-01-01 00:00:00"));
    EXPECT_EQ(m_log.count("Storing empty product configuration for '1'."), 1u);
    EXPECT_EQ(m_log.count("Product '2' already has a product configuration. Skipping."), 1u);
}

}  // namespace
}  // namespace tolvan::data_migration::internals
