#include "product_management/InstalledProduct.h"
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "product_management/ProductModificationTarget.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"

#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"

#include <fmt/format.h>

#include <functional>

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;

const ProductId installedBase("1207");

InstalledProduct installedRecord(std::set<ProductId> dlcs = {},
                                 fundamentals::Optional<unsigned long long> latestBuildId = {},
                                 fundamentals::Optional<InstalledProduct::InstallationDate> date = {})
{
    return InstalledProduct(ProductBuildIdentification(installedBase, 55ULL, std::move(dlcs), Language("en-US"),
                                                       std::string("main"), latestBuildId),
                            1, "/games/halvorn", ProductSettings(GameReleaseKey(installedBase)),
                            ProductConfiguration(installedBase), std::move(date));
}

class InstalledProductTest : public test_support::MainDatabaseTest {
protected:
    InstalledProductTest()
    {
        execute("INSERT INTO Products (id) VALUES (1207)");
        execute("INSERT INTO Products (id, parentId) VALUES (2, 1207), (3, 1207)");
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 55, id FROM Languages "
                "WHERE code IN ('en-US', 'de-DE')");
    }

    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(InstalledProductTest, InsertUpdateAndRemove)
{
    InstalledProduct missing(installedBase);
    EXPECT_FALSE(missing.exists(session()));
    EXPECT_EQ(missing.retrieve(session()).second, "The installed base product was not found for '1207'.");

    const InstalledProduct::InstallationDate date{std::chrono::seconds(1700000000)};
    InstalledProduct record = installedRecord({ProductId("2"), ProductId("3")}, 60ULL, date);
    EXPECT_EQ(storeLocked(record), DatabaseOperationResult::Inserted);
    EXPECT_GE(record.installationId(), 1ULL);
    EXPECT_LE(record.installationId(), 9223372036854775807ULL);
    EXPECT_EQ(rows("SELECT installationId, installationDate, branch FROM InstalledBaseProducts"),
              std::vector<std::string>{std::to_string(record.installationId()) + "|2023-11-14 22:13:20|main"});
    EXPECT_EQ(rows("SELECT productId FROM InstalledProducts ORDER BY productId"),
              (std::vector<std::string>{"2", "3", "1207"}));
    EXPECT_EQ(rows("SELECT buildId FROM ImportedLatestBuildIds"), std::vector<std::string>{"60"});
    EXPECT_EQ(rows("SELECT gameReleaseKey FROM ProductSettings"), std::vector<std::string>{"qov_1207"});
    EXPECT_EQ(rows("SELECT productId FROM ProductConfiguration"), std::vector<std::string>{"1207"});

    InstalledProduct read(installedBase);
    session() >> read;
    EXPECT_EQ(read, record);
    EXPECT_EQ(fmt::format("{}", read),
              fmt::format("Product build=(productId '1207' (language 'English' buildId '55' latestBuildId '60' branch "
                          "'main' dlcs '2 3')), Content System generation=1, installation path='/games/halvorn', "
                          "settings=({}), configuration=({}), installation ID={}, installation date=2023-11-14 "
                          "22:13:20",
                          toText(record.settings), toText(record.configuration), record.installationId()));

    const long long before = totalChanges();
    EXPECT_EQ(storeLocked(read), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), before);

    // A changed branch updates in place: the installation id and date stay.
    read.buildIdentification.branch = std::string("beta");
    EXPECT_EQ(storeLocked(read), DatabaseOperationResult::Updated);
    EXPECT_EQ(rows("SELECT installationId, installationDate, branch FROM InstalledBaseProducts"),
              std::vector<std::string>{std::to_string(record.installationId()) + "|2023-11-14 22:13:20|beta"});

    // One DLC fewer and no latest build: the DLC's installed row goes, its product row stays.
    read.buildIdentification.dlcs = {ProductId("3")};
    read.buildIdentification.latestBuildId = {};
    session() << read;
    EXPECT_EQ(rows("SELECT productId FROM InstalledProducts ORDER BY productId"),
              (std::vector<std::string>{"3", "1207"}));
    EXPECT_EQ(rows("SELECT id FROM Products WHERE id = 2"), std::vector<std::string>{"2"});
    EXPECT_TRUE(rows("SELECT * FROM ImportedLatestBuildIds").empty());
    read.buildIdentification.dlcs.clear();
    session() << read;
    EXPECT_EQ(rows("SELECT productId FROM InstalledProducts"), std::vector<std::string>{"1207"});

    // A DLC whose product row has no parent yet gets the base as parent.
    execute("INSERT INTO Products (id) VALUES (4)");
    read.buildIdentification.dlcs = {ProductId("2"), ProductId("3"), ProductId("4"), ProductId("5")};
    session() << read;
    EXPECT_EQ(rows("SELECT id, parentId FROM Products WHERE id IN (4, 5) ORDER BY id"),
              (std::vector<std::string>{"4|1207", "5|1207"}));
    InstalledProduct reread(installedBase);
    session() >> reread;
    EXPECT_EQ(reread.buildIdentification.dlcs, read.buildIdentification.dlcs);

    // The base and its four DLCs go in one removal; the cascades take the base row.
    read.remove(session());
    EXPECT_TRUE(rows("SELECT * FROM InstalledProducts").empty());
    EXPECT_TRUE(rows("SELECT * FROM InstalledBaseProducts").empty());
    EXPECT_EQ(test_support::errorMessageOf([&] { read.remove(session()); }),
              "No installed product records found to delete, 1207.");
}

TEST_F(InstalledProductTest, StoreRefusesUnknownLanguageAndDlcs)
{
    InstalledProduct unknown(installedBase);
    EXPECT_EQ(unknown.store(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::InvalidData,
                  "An installed product build cannot have an unknown language when storing."}));
    const InstalledProduct dlc(ProductBuildIdentification(ProductId("2"), 55ULL, {}, Language("en-US"), {}, {}), 0,
                               "/games/dlc", ProductSettings(GameReleaseKey(ProductId("2"))),
                               ProductConfiguration(ProductId("2")), {});
    EXPECT_EQ(dlc.store(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::InvalidData,
                  "An installed product build should be based upon a base product ID when storing."}));
    EXPECT_TRUE(rows("SELECT * FROM InstalledProducts").empty());
}

// The first store of an installed game, called by its caller inside a unit of work: the row of a
// DLC the database does not know yet is streamed in inside the store's own savepoint, and it all
// goes with what the caller opened.
TEST_F(InstalledProductTest, AFirstStoreInsideItsCallersSavepointGoesWithIt)
{
    const auto baseOf = [](int round) { return ProductId(std::to_string(5000 + 2 * round)); };
    const auto dlcOf = [](int round) { return ProductId(std::to_string(5001 + 2 * round)); };
    expectDirectStoresGoWithTheirCaller(
        [this, baseOf, dlcOf](int round) {
            const std::string base = baseOf(round).str();
            execute("INSERT INTO Products (id) VALUES (" + base + ")");
            execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT " + base +
                    ", 55, id FROM Languages WHERE code = 'en-US'");
            reopenDatabase();
            return std::make_unique<InstalledProduct>(
                ProductBuildIdentification(baseOf(round), 55ULL, {dlcOf(round)}, Language("en-US"), std::string("main"),
                                           {}),
                1, "/games/" + base, ProductSettings(GameReleaseKey(baseOf(round))),
                ProductConfiguration(baseOf(round)), fundamentals::Optional<InstalledProduct::InstallationDate>());
        },
        [baseOf, dlcOf](int round) {
            return "SELECT (SELECT COUNT(*) FROM InstalledBaseProducts WHERE productId = " + baseOf(round).str() +
                   ") + (SELECT COUNT(*) FROM Products WHERE id = " + dlcOf(round).str() + ")";
        });
}

TEST_F(InstalledProductTest, FailureHalfWayLeavesNoRow)
{
    // The language has no row for this build: the base row's insert, the last write, breaks a
    // constraint after the product, DLC and installed rows were written.
    InstalledProduct record(
        ProductBuildIdentification(ProductId("1300"), 7ULL, {ProductId("1301")}, Language("fr-FR"), {}, {}), 0,
        "/games/other", ProductSettings(GameReleaseKey(ProductId("1300"))), ProductConfiguration(ProductId("1300")),
        {});
    EXPECT_THROW(session() << record, sql_fundamentals::GeneralDatabaseError);
    reopenDatabase();
    EXPECT_TRUE(rows("SELECT * FROM InstalledProducts").empty());
    EXPECT_TRUE(rows("SELECT * FROM Products WHERE id IN (1300, 1301)").empty());
    EXPECT_TRUE(rows("SELECT * FROM ProductSettings").empty());
    EXPECT_EQ(record.installationId(), 0ULL);
}

TEST(InstalledProductValueTest, ValidationTexts)
{
    const ProductId other("9");
    const auto make = [](unsigned char generation, std::string path, const ProductId& settingsId,
                         const ProductId& configurationId) {
        InstalledProduct(ProductBuildIdentification(installedBase), generation, std::move(path),
                         ProductSettings(GameReleaseKey(settingsId)), ProductConfiguration(configurationId), {});
    };
    const struct {
        std::function<void()> action;
        std::string message;
    } rows[] = {
        {[&] { make(3, "/g", installedBase, installedBase); },
         "The generation for '1207' cannot be greater than the latest generation. The supplied generation is 3, but "
         "the latest is 2."},
        {[&] { make(2, "", installedBase, installedBase); }, "The path to '1207' cannot be empty."},
        {[&] { make(2, "/g", other, installedBase); },
         "An installed product cannot have two different settings product IDs '1207' to '9'."},
        {[&] { make(2, "/g", installedBase, other); },
         "An installed product cannot two different configuration product IDs '1207' to '9'."},
        {[&] { make(0, "/g", installedBase, installedBase); }, "no error"},
        {[&] { make(1, "/g", installedBase, installedBase); }, "no error"},
        {[] { installedRecord().setGeneration(3); },
         "The generation for '1207' cannot be greater than the latest generation. The supplied generation is 3, but "
         "the latest is 2."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(test_support::errorMessageOf(row.action), row.message);
    }
}

TEST(InstalledProductValueTest, EqualityCoversDateAndLatestBuild)
{
    const InstalledProduct::InstallationDate date{std::chrono::seconds(100)};
    EXPECT_EQ(installedRecord({}, {}, date), installedRecord({}, {}, date));
    EXPECT_NE(installedRecord({}, {}, date), installedRecord({}, {}, {}));
    EXPECT_NE(installedRecord({}, {}, date), installedRecord({}, {}, InstalledProduct::InstallationDate{}));
    EXPECT_NE(installedRecord({}, 5ULL), installedRecord({}, 6ULL));
    EXPECT_EQ(fmt::format("{}", installedRecord()).substr(fmt::format("{}", installedRecord()).rfind(", ")),
              ", installation date=<NULL>");

    // Assignment takes every field, the settings' key included.
    InstalledProduct assigned(ProductId("9"));
    assigned = installedRecord();
    EXPECT_EQ(assigned, installedRecord());
    EXPECT_EQ(assigned.settings.key(), GameReleaseKey(installedBase));
}

TEST(InstalledProductValueTest, UpdatedToTarget)
{
    const ProductModificationTarget target(
        ProductBuildIdentification(installedBase, 77ULL, {ProductId("3")}, Language("de-DE"), {}, 99ULL), "/new");
    const struct {
        bool perGame;
        bool global;
        fundamentals::Optional<std::uint64_t> selected;
    } rows[] = {
        {true, true, {}},
        {true, false, 77ULL},
        {false, true, 77ULL},
    };
    for (const auto& row : rows) {
        InstalledProduct record = installedRecord({ProductId("2")}, 60ULL);
        record.settings.autoUpdateEnabled = row.perGame;
        record.updatedTo(target, row.global);
        EXPECT_EQ(record.settings.selectedBuildId, row.selected);
        EXPECT_EQ(record.installPath(), "/new");
        EXPECT_EQ(record.buildIdentification,
                  ProductBuildIdentification(installedBase, 77ULL, {ProductId("3")}, Language("de-DE"), {}, 60ULL));
        EXPECT_EQ(record.generation(), 1);
    }
    InstalledProduct record = installedRecord();
    record.settings.autoUpdateEnabled = false;
    const ProductModificationTarget noBuild(
        ProductBuildIdentification(installedBase, {}, {}, Language("de-DE"), {}, {}), "/new");
    EXPECT_EQ(test_support::errorMessageOf([&] { record.updatedTo(noBuild, true); }), "Optional has no value.");
    const ProductModificationTarget unknown(ProductBuildIdentification(installedBase), "/new");
    EXPECT_EQ(test_support::errorMessageOf([&] { record.updatedTo(unknown, true); }),
              "The installed product, '1207', cannot update to an unknown language.");
    const ProductModificationTarget otherProduct(
        ProductBuildIdentification(ProductId("9"), 1ULL, {}, Language("de-DE"), {}, {}), "/new");
    EXPECT_EQ(test_support::errorMessageOf([&] { record.updatedTo(otherProduct, true); }),
              "An installed product cannot update from product ID '1207' to '9'.");
}

TEST(InstalledProductValueTest, OverwrittenByExternalInstallation)
{
    InstalledProduct record(ProductBuildIdentification(installedBase, 55ULL, {}, Language("en-US"), {}, {}), 1,
                            "/games/halvorn", ProductSettings(GameReleaseKey(installedBase)),
                            ProductConfiguration(installedBase), 42, {});
    InstalledProduct outside(ProductBuildIdentification(installedBase, 80ULL, {ProductId("2")}, Language("de-DE"),
                                                        std::string("beta"), 81ULL),
                             2, "/elsewhere", ProductSettings(GameReleaseKey(installedBase), false),
                             record.configuration, 7, {});
    const auto before = fundamentals::chrono_algorithms::epochNow();
    record.overwrittenByExternalInstallation(outside);
    const auto after = fundamentals::chrono_algorithms::epochNow();
    EXPECT_EQ(record.installationId(), 42ULL);
    EXPECT_EQ(record.buildIdentification, outside.buildIdentification);
    EXPECT_EQ(record.settings, outside.settings);
    EXPECT_EQ(record.generation(), 2);
    EXPECT_EQ(record.installPath(), "/elsewhere");
    ASSERT_TRUE(record.installationDate().hasValue());
    EXPECT_GE(*record.installationDate(), before);
    EXPECT_LE(*record.installationDate(), after);

    const InstalledProduct unknown(ProductBuildIdentification(installedBase), 0, "/x",
                                   ProductSettings(GameReleaseKey(installedBase)), ProductConfiguration(installedBase),
                                   {});
    EXPECT_EQ(test_support::errorMessageOf([&] { record.overwrittenByExternalInstallation(unknown); }),
              "The installed product, '1207', cannot be overwritten to an unknown language.");
    const InstalledProduct other(ProductBuildIdentification(ProductId("9"), 1ULL, {}, Language("de-DE"), {}, {}), 0,
                                 "/x", ProductSettings(GameReleaseKey(ProductId("9"))),
                                 ProductConfiguration(ProductId("9")), {});
    EXPECT_EQ(test_support::errorMessageOf([&] { record.overwrittenByExternalInstallation(other); }),
              "An installed product cannot be overwritten from product ID '1207' to '9'.");
}

}  // namespace
}  // namespace tolvan::product_management
