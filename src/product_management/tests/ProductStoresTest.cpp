/*
 * Checks how settings, the parts of a product configuration and modification targets behave when
 * stored through a database session: which rows appear, what is announced, which errors are raised
 * and what survives a failure. The fixture adds a queue for game data events to the test database,
 * so a test can compare stored rows with announcements. Reopening the database is the step that
 * separates what one session sees from what was really committed. Two JSON checks need no
 * database.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "json/JsonError.h"
#include "json/Object.h"

#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"

#include <functional>

namespace tolvan::product_management {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using fundamentals::language::Language;
using sql_fundamentals::DatabaseOperationResult;

const ProductId storesProduct("1207");

class ProductStoresTest : public test_support::MainDatabaseTest {
protected:
    // Every settings-changed announcement queued since the last call, as release-key texts.
    std::vector<std::string> settingsAnnouncements()
    {
        std::vector<std::string> keys;
        // Pops until the queue is empty, so the next call reports only later stores. Events with
        // other reasons are taken out and dropped too.
        while (auto event = m_gameData.queue()->tryPop()) {
            if (event->reasons.count(client_base::GameDataChangedReason::ProductSettingsChanged) != 0) {
                // One event can carry several keys. They are kept in queue order with duplicates,
                // which lets a test count the announcements.
                for (const auto& key : event->gameReleaseKeys) {
                    keys.push_back(key.str());
                }
            }
        }
        return keys;
    }

    // As a member, the guard registers the queue while the fixture is built, before a test body
    // can store anything.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST_F(ProductStoresTest, SettingsOnTheCallersSessionAndTheirAnnouncements)
{
    const GameReleaseKey key{storesProduct};
    ProductSettings settings(key);
    settings.overlayEnabled = false;
    session() << settings;
    settings.selectedBranch = std::string("beta");
    session() << settings;
    // Each store announces the key once, even though the second only updates the row: two
    // announcements, one row. Both are queued before the database is reopened.
    EXPECT_EQ(settingsAnnouncements(), (std::vector<std::string>{"qov_1207", "qov_1207"}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ProductSettings"), std::vector<std::string>{"1"});

    // The caller's session sees its own rows before they are committed; a session of its own
    // sees them once they are.
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(key, session()), settings);
    reopenDatabase();
    // Without a session argument the call reads through a session of its own, so it finds the row
    // only because reopening committed it. Product 9 below has no row and yields defaults under
    // its own key.
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(key), settings);
    EXPECT_EQ(ProductSettings::storedSettingsOrDefault(GameReleaseKey(ProductId("9"))),
              ProductSettings(GameReleaseKey(ProductId("9"))));

    EXPECT_EQ(test_support::errorMessageOf([&] { session() << ProductSettings(GameReleaseKey()); }),
              "Failed to store game release key, 'unknown_' due to invalid platform.");
    // The queue was drained above, so an entry here could only come from the refused store.
    EXPECT_TRUE(settingsAnnouncements().empty());
}

TEST_F(ProductStoresTest, PartsUnchangedWriteNothing)
{
    session() << ProductConfiguration(storesProduct);
    const CloudSavesConfiguration cloudSaves(
        storesProduct, CloudSavesLocationSet{CloudSavesLocation("a", "/a", QRegularExpression("x"))}, true);
    const OverlayConfiguration overlay(storesProduct, true, OverlayInjectionMethod{"default"}, {OverlayFlag{"a"}});
    const InstallationConfiguration installation(storesProduct, true, {{ProductId("2"), false}});
    // Pointers to the common base let one loop store three different types. The vector owns
    // nothing; the objects are locals that outlive it.
    const std::vector<const sql_fundamentals::Entity*> parts{&cloudSaves, &overlay, &installation};
    for (const auto* part : parts) {
        EXPECT_EQ(storeLocked(*part), DatabaseOperationResult::Inserted);
        // The result code alone could report "up to date" after rewriting equal rows. An unchanged
        // change counter shows that the second store wrote nothing at all.
        const long long before = totalChanges();
        EXPECT_EQ(storeLocked(*part), DatabaseOperationResult::AlreadyUpToDate);
        EXPECT_EQ(totalChanges(), before);
    }

    // A location stored without a pattern reads as the empty pattern.
    execute("UPDATE CloudSavesLocations SET regex = NULL");
    CloudSavesConfiguration read(storesProduct);
    session() >> read;
    // ASSERT stops the test here if the set is empty, because the next line dereferences begin().
    ASSERT_EQ(read.locations.size(), 1U);
    EXPECT_EQ(read.locations.begin()->regex.pattern().toStdString(), "");
}

TEST_F(ProductStoresTest, ConfigurationCreatesAMissingProductRow)
{
    // No product row was inserted beforehand. Storing the configuration creates one that holds
    // only the id, with name and parent left NULL.
    session() << ProductConfiguration(storesProduct, CloudSavesConfiguration(storesProduct), {}, {}, {});
    EXPECT_EQ(rows("SELECT id, name, parentId FROM Products"), std::vector<std::string>{"1207|<NULL>|<NULL>"});
}

TEST_F(ProductStoresTest, DlcOfAnotherBaseIsNamedInAWarning)
{
    // DLC 2 is tied to base 1300 before base 1207 lists it. The store must then warn and leave the
    // parent at 1300 instead of moving the DLC.
    execute("INSERT INTO Products (id) VALUES (1300)");
    execute("INSERT INTO Products (id, parentId) VALUES (2, 1300)");
    session() << ProductConfiguration(storesProduct);
    service_library::LogCapture capture;
    session() << InstallationConfiguration(storesProduct, true, {{ProductId("2"), true}, {storesProduct, true}});
    EXPECT_TRUE(capture.contains("The DLC 2 belongs to the base product 1300, not to the storing base 1207."));
    EXPECT_EQ(rows("SELECT parentId FROM Products WHERE id = 2"), std::vector<std::string>{"1300"});
}

TEST(ProductPartsJsonTest, ErrorsNameTheMissingField)
{
    // The input has a space after the colon and the message has none: the error prints the parsed
    // object written out again, not the original text.
    EXPECT_EQ(test_support::errorMessageOf(
                  [] { OverlayConfiguration(storesProduct, *json::Object::parse(R"({"injection": "x"})")); }),
              R"(Failed to locate JSON field 'supported'. Object: {"injection":"x"})");
    EXPECT_EQ(test_support::errorMessageOf([] {
                  InstallationConfiguration::fromJson(storesProduct,
                                                      *json::Object::parse(R"({"installDlcsWithBaseGame": false})"));
              }),
              R"(Failed to locate JSON field 'dlcs'. Installation configuration: {"installDlcsWithBaseGame":false})");
}

TEST_F(ProductStoresTest, StoresFailingHalfWayCommitNoRow)
{
    execute("INSERT INTO Products (id) VALUES (1207)");
    // Prepares the same product, build 55 and language en-US that the modification target below
    // refers to.
    execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 1207, 55, id FROM Languages "
            "WHERE code = 'en-US'");
    session() << ProductConfiguration(storesProduct);
    // Ends the session that wrote the preparation rows, so the failing stores below run in a later
    // one and cannot undo them.
    reopenDatabase();
    // Each store's last statement is refused, after its earlier statements have run.
    for (const char* table : {"ProductSettings", "CloudSavesLocations", "OverlayConfigurationFlags",
                              "DlcInstallationConfiguration", "BaseModificationTargets"}) {
        // In SQLite, RAISE(ABORT) undoes only the statement that fired the trigger and keeps the
        // transaction open. Rows written by a store's earlier statements would therefore still be
        // pending, and the store has to see to it that they are not committed.
        execute(std::string("CREATE TRIGGER refuse") + table + " BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }
    // Uses 1300 instead of 1207, so a ReleaseKeys row for qov_1300 could only stem from this
    // failed store. DLCs 2 and 3 below serve the same purpose for the Products table.
    const ProductSettings settings(GameReleaseKey(ProductId("1300")));
    const CloudSavesConfiguration cloudSaves(
        storesProduct, CloudSavesLocationSet{CloudSavesLocation("a", "/a", QRegularExpression())}, true);
    const OverlayConfiguration overlay(storesProduct, true, OverlayInjectionMethod{"default"}, {OverlayFlag{"a"}});
    const InstallationConfiguration installation(storesProduct, true, {{ProductId("2"), false}});
    const ProductModificationTarget target(
        ProductBuildIdentification(storesProduct, 55ULL, {ProductId("3")}, Language("en-US"), {}, {}), "/games/x");
    const std::vector<const sql_fundamentals::Entity*> entities{&settings, &cloudSaves, &overlay, &installation,
                                                                &target};
    // EXPECT_THROW lets the loop go on after a mismatch, and the type name tells which of the five
    // entities caused it.
    for (const auto* entity : entities) {
        EXPECT_THROW(session() << *entity, sql_fundamentals::GeneralDatabaseError)
            << sql_fundamentals::entityTypeName(*entity);
    }
    // Reopening first means the queries see committed rows, not the pending state of the failed
    // session.
    reopenDatabase();
    EXPECT_TRUE(rows("SELECT * FROM ReleaseKeys WHERE [key] = 'qov_1300'").empty());
    EXPECT_TRUE(rows("SELECT * FROM CloudSavesConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM OverlayConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM InstallationConfiguration").empty());
    EXPECT_TRUE(rows("SELECT * FROM Products WHERE id IN (2, 3)").empty());
    EXPECT_TRUE(rows("SELECT * FROM ModificationTargets").empty());
}

}  // namespace
}  // namespace tolvan::product_management
