/*
 * Checks how a DLC that the user removed by hand is recorded, and how such records and the
 * installation rules decide which DLCs are installed automatically. The first test stores, reads
 * and removes a base and DLC pair in the database. The second needs no database: it hands the
 * selection two callbacks, one for the manual choices and one for the configuration, and reads the
 * reasons from the log.
 */
#include "product_management/ManuallyUninstalledDlc.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;

GameReleaseKey dlcKey(const std::string& id)
{
    return GameReleaseKey(ProductId(id));
}

class ManuallyUninstalledDlcTest : public test_support::MainDatabaseTest {};

TEST_F(ManuallyUninstalledDlcTest, StoredOncePerPair)
{
    // The base product and the DLC get their rows before the record that names them, and the base
    // is also entered as installed.
    execute("INSERT INTO Products (id) VALUES (1207), (2), (3)");
    execute("INSERT INTO InstalledProducts (productId) VALUES (1207)");
    execute("INSERT INTO InstalledBaseProducts (productId, generation, languageId, installationPath, installationId) "
            "SELECT 1207, 2, id, '/games/x', 77 FROM Languages WHERE code = 'en-US'");
    const ManuallyUninstalledDlc record(dlcKey("1207"), dlcKey("2"));
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::Inserted);
    // The same pair again writes no second row.
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(rows("SELECT baseProductId, dlcProductId FROM ManuallyUninstalledDlcs"),
              std::vector<std::string>{"1207|2"});
    EXPECT_EQ(allManuallyUninstalledDlcsFor(session(), dlcKey("1207")), ManuallyUninstalledDlcs{record});
    EXPECT_TRUE(allManuallyUninstalledDlcsFor(session(), dlcKey("9")).empty());
    record.remove(session());
    // Removing a record that is already gone is not an error.
    EXPECT_NO_THROW(record.remove(session()));
    EXPECT_FALSE(record.exists(session()));
}

TEST(SelectDlcsForAutomaticInstallationTest, ManualChoicesThenRules)
{
    const GameReleaseKey base = dlcKey("1");
    int manualCalls = 0;
    int configurationCalls = 0;
    // Wraps the two inputs in callbacks that count their calls, so the tests can pass plain
    // values.
    const auto select = [&](const std::vector<GameReleaseKey>& dlcs, ManuallyUninstalledDlcs manual,
                            fundamentals::Optional<InstallationConfiguration> configuration) {
        return selectDlcsForAutomaticInstallation(
            base, dlcs, std::function<ManuallyUninstalledDlcs()>([&manualCalls, manual] {
                ++manualCalls;
                return manual;
            }),
            std::function<fundamentals::Optional<InstallationConfiguration>()>([&configurationCalls, configuration] {
                ++configurationCalls;
                return configuration;
            }));
    };
    service_library::LogCapture capture;
    EXPECT_TRUE(select({}, {}, {}).empty());
    // Both callbacks run once even when there is no DLC to choose from.
    EXPECT_EQ(manualCalls, 1);
    EXPECT_EQ(configurationCalls, 1);
    EXPECT_TRUE(capture.contains("Selecting DLCs of 'qov_1' for automatic installation out of 0 available DLCs: ''."));
    EXPECT_TRUE(capture.contains("Selected 0 DLC(s) of 'qov_1' for automatic installation (or update): ''."));

    // The default is false, DLC 2 has its own true and DLC 3 has no value, so 3 falls back to
    // false.
    const InstallationConfiguration rules(ProductId("1"), false, {{ProductId("2"), true}, {ProductId("3"), {}}});
    capture.clear();
    EXPECT_EQ(select({dlcKey("2"), dlcKey("3"), dlcKey("4")}, {ManuallyUninstalledDlc(base, dlcKey("4"))}, rules),
              std::vector<GameReleaseKey>{dlcKey("2")});
    EXPECT_TRUE(capture.contains("Will not select DLC 'qov_4' because it has been manually uninstalled."));
    EXPECT_TRUE(
        capture.contains("Will not select DLC 'qov_3' because it's prohibited by the installation configuration."));
    // The manual choice is tested first, so DLC 4 is logged with that reason alone.
    EXPECT_FALSE(capture.contains("Will not select DLC 'qov_4' because it's prohibited"));
    // With no configuration and no manual choice everything is selected, and order and duplicates
    // stay as given.
    EXPECT_EQ(select({dlcKey("5"), dlcKey("2"), dlcKey("5")}, {}, {}),
              (std::vector<GameReleaseKey>{dlcKey("5"), dlcKey("2"), dlcKey("5")}));
}

}  // namespace
}  // namespace tolvan::product_management
