/*
 * Pins down the migration plan: which steps it holds, under which version stamps, in what order
 * and with which conditions. The first tests compare the default plan with written-out tables and
 * work out which steps an old client would run. The last two build plans with their own storage
 * folder and step list, to check when the main database is created and when a migration is needed
 * at all. A step added to the plan, or moved within it, has to be entered in the tables here as
 * well.
 */
#include "data_migration/TolvanMigrationPlan.h"
#include "data_migration/DataMigration.h"
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "data_migration/internals/SettingsSteps.h"
#include "fundamentals/Version.h"
#include "preferences/ConfigPreferences.h"
#include "preferences/Preferences.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "sql_fundamentals/SchemaVersion.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tolvan::data_migration {

namespace {

using PlanStepFunction = void (*)();

// One row of an expected plan, compared by position with the VersionMigration at the same index.
struct ExpectedPlanStep {
    const char* version;
    // Null for the plan's own combined step, which has no name outside the plan.
    PlanStepFunction step;
    // Whether a condition is attached, and what it answers on this build.
    bool conditional;
    // Read only when a condition is attached; in rows with conditional set to false it has no
    // effect.
    bool conditionAnswer;
};

// Compares stamp, function and condition of each step. The ASSERT macros return from this helper
// only, so the calling test carries on after a fatal mismatch.
void expectPlanSteps(const std::vector<VersionMigration>& actual, const std::vector<ExpectedPlanStep>& expected)
{
    // Has to come first and stop the helper: the loop indexes both lists by the expected size.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const VersionMigration& step = actual[index];
        EXPECT_EQ(step.version, fundamentals::Version(expected[index].version)) << index;
        // target() gives a pointer to the stored function only if the step holds a plain void
        // (*)(). For a lambda or another callable it is null, so the assertion below also demands
        // that steps are plain functions.
        const PlanStepFunction* target = step.migration.target<PlanStepFunction>();
        ASSERT_NE(target, nullptr) << index;
        if (expected[index].step != nullptr) {
            EXPECT_EQ(*target, expected[index].step) << index;
        }
        EXPECT_EQ(step.condition.hasValue(), expected[index].conditional) << index;
        // A mismatch in having a condition is already reported above; this guard keeps an empty
        // condition from being called.
        if (step.condition.hasValue() && expected[index].conditional) {
            EXPECT_EQ((*step.condition)(), expected[index].conditionAnswer) << index;
        }
    }
}

TEST(TolvanMigrationPlanTest, PreDatabaseStepsCopyTheOldDatabaseOnlyWithoutAMainOne)
{
    const test_support::TemporaryDirectory storage;
    // Set before the plan is built and its conditions are asked, so that they look at an empty
    // folder and not at one used by another test.
    preferences::StoragePath::setStoragePath(storage.string());
    const TolvanMigrationPlan plan;
    // The fresh storage folder holds no main database.
    expectPlanSteps(plan.preDatabaseMigrators(), {
                                                     {"2.0.0", &internals::copy1_2DatabaseTo2_0, true, true},
                                                     {"2.0.14", &internals::saveCurrentUserId, true, false},
                                                 });
    EXPECT_EQ(plan.storageDirectory(), file_system::Path(preferences::Preferences::Instance().storagePath()));
}

TEST(TolvanMigrationPlanTest, PostDatabaseStepsRunInTheirOrderWithTheirStamps)
{
    using namespace internals;
    namespace config = preferences::config_preferences;
    const TolvanMigrationPlan plan;
    // The order matters as well as the content: steps with the same stamp, such as the two under
    // 1.2.52, are told apart by position. A function may appear under two stamps, as
    // removeSharedListEntries does under 1.2.58 and 2.0.6. Rows ending in "true, false" are the
    // steps this build skips.
    expectPlanSteps(plan.postDatabaseMigrators(),
                    {
                        {"1.2.0", &runPre_1_2_Migration, false, false},
                        {"1.2.11", &fixLanguagePreferences, false, false},
                        {"1.2.22", &installAppleClientService, true, true},
                        {"1.2.29", &config::removeDeprecatedConfigs, false, false},
                        {"1.2.38", &preferences::makeMainWindowPositionSignedInt, false, false},
                        {"1.2.42", &runIndexToTolvanDbMigration, false, false},
                        {"1.2.45", &fixRelativePathsInDb, false, false},
                        {"1.2.46", &removeMissingBaseProducts, false, false},
                        {"1.2.48", &restoreDefaultInstallationPathPrivileges, false, false},
                        {"1.2.52", &removeDependencies, true, false},
                        {"1.2.52", &removeOldHelpers, true, true},
                        {"1.2.58", &removeSharedListEntries, true, true},
                        {"1.2.59", &fixEveryoneGlobalRedist, true, false},
                        {"1.2.59", &removeOldUpdaterDirs, true, false},
                        {"1.2.63", &resetPermissionsOnDefaultPaths, true, false},
                        {"2.0.0", &migrateToRelease2_0, false, false},
                        {"2.0.0.787", &removeOldPlugins, true, true},
                        {"2.0.5", &fixEveryoneGlobalRedist, true, false},
                        {"2.0.6", &removeSharedListEntries, true, true},
                        {"2.0.6", &removeOldUpdaterDirs, true, false},
                        {"2.0.9", &performJumpListMigration, false, false},
                        {"2.0.10", &resetPermissionsOnDefaultPaths2, true, false},
                        {"2.0.12", &removeUnknownIsDlc, false, false},
                        {"2.0.13", &remove2_0BetaEnabledSetting, false, false},
                        {"2.0.14", &createPlayTasksForInstalledGames, false, false},
                        {"2.0.15", &fixRunAtStartup, false, false},
                        {"2.0.16", &renameAutorunKey, true, false},
                        {"2.0.16", &epicMigration, false, false},
                        {"2.0.21", &markNotInstalledDlcsAsUninstalled, false, false},
                        {"2.0.41", &config::ClearLastAllProductDetailsUpdateTimeStamp, false, false},
                        {"2.0.44", &migrateStorePreference, false, false},
                        {"2.0.51", nullptr, false, false},
                        {"2.0.62", &fixBandwidthLimitSchedule, false, false},
                        {"2.0.68", &migrateToStoreProductState, false, false},
                        {"2.0.75", &resetPermissionsOnRegistry, true, false},
                        {"2.0.76", &removeEmailFromConfigJson, false, false},
                    });
}

TEST(TolvanMigrationPlanTest, AClientOf1_2_50RunsTheLaterStepsAndTheLoginItemStepTwice)
{
    const TolvanMigrationPlan plan;
    const fundamentals::Version previous("1.2.50");
    std::vector<fundamentals::Version> due;
    std::size_t loginItemRuns = 0;
    // Picks the due steps by hand from stamps and conditions, without running them. In the table
    // above 27 steps are stamped later than 1.2.50, and the conditions of nine answer false here,
    // which leaves 18.
    for (const VersionMigration& step : plan.postDatabaseMigrators()) {
        // The comparison is strict, so a step stamped with the previous version itself does not
        // run again. The condition is asked only for steps that are late enough and have one.
        if (!(previous < step.version) || (step.condition.hasValue() && !(*step.condition)())) {
            continue;
        }
        due.push_back(step.version);
        const auto* target = step.migration.target<PlanStepFunction>();
        // Both stamps of this step, 1.2.58 and 2.0.6, are later than 1.2.50 and both conditions
        // hold here, hence the two runs expected below.
        if (target != nullptr && *target == &internals::removeSharedListEntries) {
            ++loginItemRuns;
        }
    }
    EXPECT_EQ(loginItemRuns, 2u);
    ASSERT_FALSE(due.empty());
    // The first step under 1.2.52 is skipped by its condition, so this entry comes from the second
    // one, removeOldHelpers.
    EXPECT_EQ(due.front(), fundamentals::Version("1.2.52"));
    // Every step from 1.2.52 on but the eight that only Windows runs.
    EXPECT_EQ(due.size(), 18u);
}

// A machine that never ran the client: the steps after the upgrade write to the main database, so
// the upgrade has to make it first, or they meet a file without tables.
TEST(TolvanMigrationPlanTest, WithoutAMainDatabaseTheUpgradeMakesItBeforeTheLaterSteps)
{
    const test_support::TemporaryDirectory root;
    const std::string storage = root.string() + "/Storage";
    test_support::MainDatabaseTest::prepareMainDatabase(storage);
    // prepareMainDatabase makes the database as the start-up would; this machine has none yet.
    const std::string database = product_storage::tolvan_db::tolvanDatabasePathFileName();
    // remove() returns true only if there was a file, so this also proves that the path names the
    // database just prepared.
    ASSERT_TRUE(std::filesystem::remove(database));
    // The plan is given just two steps: the upgrade, and a later one that needs the tables the
    // upgrade must have made.
    const TolvanMigrationPlan plan(
        {}, file_system::Path(storage),
        {
            VersionMigration{fundamentals::Version("2.0.0"), &internals::migrateToRelease2_0, fundamentals::nullOpt},
            VersionMigration{fundamentals::Version("2.0.21"), &internals::markNotInstalledDlcsAsUninstalled,
                             fundamentals::nullOpt},
        });
    EXPECT_TRUE(plan.shouldCreateDatabase());
    // Creating and upgrading are separate answers: with no file there is nothing to upgrade.
    EXPECT_FALSE(plan.shouldUpgradeDatabase());
    // A missing database alone asks for no migration.
    EXPECT_FALSE(isDataMigrationNeeded(fundamentals::Version("2.0.21"), plan));
    // 1.2.50 is earlier than both stamps, so steps are due; from 2.0.21, checked above, neither
    // stamp is later.
    ASSERT_TRUE(isDataMigrationNeeded(fundamentals::Version("1.2.50"), plan));

    EXPECT_NO_THROW(migrateData(fundamentals::Version("1.2.50"), plan));

    ASSERT_TRUE(std::filesystem::is_regular_file(database));
    // The same plan object answered true before the migration, so the answer follows the file on
    // disk and is not fixed at construction.
    EXPECT_FALSE(plan.shouldCreateDatabase());
    product_storage::tolvan_db::TolvanDb db("test");
    // The file existing is not enough: the schema version shows that the new database was set up
    // at the current schema.
    EXPECT_EQ(sql_fundamentals::fetchVersion(db.session()), product_storage::tolvan_db::currentTolvanDbSchema);
    db.release();
}

// An earlier library is upgraded, never made anew.
TEST(TolvanMigrationPlanTest, AnExistingMainDatabaseIsNotMadeAgain)
{
    const test_support::TemporaryDirectory root;
    test_support::MainDatabaseTest::prepareMainDatabase(root.string());
    // Both step lists are empty, so only the state of the database could ask for a migration. As
    // it is present and current, even a client as old as 1.0.0 needs none.
    const TolvanMigrationPlan plan({}, file_system::Path(root.string()), {});
    EXPECT_FALSE(plan.shouldCreateDatabase());
    EXPECT_FALSE(isDataMigrationNeeded(fundamentals::Version("1.0.0"), plan));
}

}  // namespace

}  // namespace tolvan::data_migration
