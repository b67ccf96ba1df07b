/*
 * Runs the platform, plugin, installed product and OS compatibility rows against a test database,
 * apart from one test that needs none. Most steps store an entity, then compare three things: the
 * outcome returned, the rows found by plain SQL and the events waiting in the queue. The fixture
 * registers that queue, and tests drain it between steps so that a later check sees no earlier
 * event. Exceptions are compared as text through errorMessageOf, which gives "no error" when
 * nothing is thrown.
 */
#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "external_platforms_fundamentals/plugins/AvailablePlugin.h"
#include "external_platforms_fundamentals/plugins/InstalledExternalProduct.h"
#include "product_storage/ExternalPlatformRows.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/Streamed.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {
namespace {

using client_base::GameDataChangedEvent;
using client_base::GameDataChangedReason;
using fundamentals::GameReleaseKey;
using fundamentals::OsCompatibility;
using fundamentals::Version;
using sql_fundamentals::DatabaseOperationResult;
using test_support::errorMessageOf;
using namespace fundamentals::literals;

class PlatformTablesTest : public test_support::MainDatabaseTest {
protected:
    // Takes events until the queue has none left, so the next call returns just what was pushed in
    // between.
    std::vector<GameDataChangedEvent> drainGameDataChanges()
    {
        std::vector<GameDataChangedEvent> events;
        auto queue = m_gameData.queue();
        while (auto event = queue->tryPop()) {
            events.push_back(*event);
        }
        return events;
    }

    // A plugin that differs from another one of this helper in platform, identifier and installed
    // flag alone. The update URL is left without a value, which is the NULL seen in the stored
    // row.
    AvailablePlugin plugin(const std::string& platform, const std::string& identifier, bool installed = false)
    {
        return AvailablePlugin(PluginInfo(PluginId(fundamentals::SupportedPlatform(platform), identifier), "Name",
                                          std::string("https://u"), {}, installed),
                               PluginSupportType::CommunitySearchable, Version(1, 0, 0, 0));
    }

    // Registered for the lifetime of the fixture object, and each test has its own, so events do
    // not carry over from one test to the next.
    communication::MessageQueueRegisteringGuard<GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};
};

TEST(PluginIdentityTest, VersionsOfficialPluginsAndSupportTypes)
{
    struct Row {
        const char* tag;
        Version expected;
    };
    const Row rows[] = {{"release_1.2", Version(1, 2, 0, 0)}, {"2021.05-beta3", Version(2021, 5, 0, 0)},
                        {"1.2.3.4.5", Version(1, 2, 3, 4)},   {"10", Version(10, 0, 0, 0)},
                        {"1..2", Version(1, 0, 0, 0)},        {"0.41", Version(0, 41, 0, 0)},
                        {"build-2.0.5", Version(2, 0, 5, 0)}, {"1.", Version(1, 0, 0, 0)},
                        {"v3.4.", Version(3, 4, 0, 0)},       {"x.5.6", Version(5, 6, 0, 0)},
                        {"7.8.9.10", Version(7, 8, 9, 10)}};
    for (const Row& row : rows) {
        // The tag is added to the message so that a failure names its row.
        EXPECT_EQ(parsePluginVersion(row.tag), row.expected) << row.tag;
    }
    // A tag without any digit has nowhere to start and throws.
    EXPECT_EQ(errorMessageOf([] { parsePluginVersion("plugin"); }), "Failed to parse plugin version tag plugin");
    // Digits alone are not enough: 70000 is refused although 2021 is accepted above. The check
    // asks for some error and leaves its text open.
    EXPECT_NE(errorMessageOf([] { parsePluginVersion("70000"); }), "no error");

    EXPECT_TRUE(isOfficialPlatform("epic"_platform));
    EXPECT_TRUE(isOfficialPlatform("xboxone"_platform));
    EXPECT_FALSE(isOfficialPlatform("steam"_platform));
    ASSERT_EQ(officialPlugins().size(), 2U);
    for (const PluginInfo& official : officialPlugins()) {
        EXPECT_TRUE(isOfficialPluginId(official.id));
        EXPECT_EQ(official.id.id().size(), 36U);
        // Being official belongs to the pair of platform and id, so the same id under the other
        // official platform must not count.
        const auto other = official.id.platform() == "epic"_platform ? "xboxone"_platform : "epic"_platform;
        EXPECT_FALSE(isOfficialPluginId(PluginId(other, official.id.id())));
        EXPECT_EQ(official.name, official.id.platform() == "epic"_platform ? "QOV Tolvan Epic Integration"
                                                                           : "Tolvan Xbox Live plugin");
    }
    EXPECT_FALSE(isOfficialPluginId(PluginId("epic"_platform, "x")));

    EXPECT_EQ(toPluginSupportType("official"), PluginSupportType::Official);
    // The text is matched with its case: "official" is known and "Official" is not.
    EXPECT_EQ(errorMessageOf([] { toPluginSupportType("Official"); }),
              "Unrecognized PluginSupportType value: Official");
    EXPECT_EQ(fundamentals::string_algorithms::toString(PluginSupportType::CommunityRecommended),
              "communityRecommended");
    // The cast makes a value that has no name in the enumeration; converting it throws instead of
    // giving some default text.
    EXPECT_EQ(errorMessageOf([] { fundamentals::string_algorithms::toString(static_cast<PluginSupportType>(4)); }),
              "Unrecognised conversion of the strong enumeration type PluginSupportType(4) to its weak type mapping.");

    // The two differ in the update URL alone. They are unequal, yet the ordering puts neither
    // before the other, so a set keeps one of them; code that relies on a set will not notice such
    // a change.
    const PluginInfo first(PluginId("steam"_platform, "a"), "n", {}, std::string("u1"));
    const PluginInfo second(PluginId("steam"_platform, "a"), "n", {}, std::string("u2"));
    EXPECT_FALSE(first == second);
    EXPECT_EQ((std::set<PluginInfo>{first, second}).size(), 1U);
    // The installed version takes no part in the equality of available plugins.
    EXPECT_EQ(AvailablePlugin(first, PluginSupportType::Official, Version(1, 0, 0, 0)),
              AvailablePlugin(first, PluginSupportType::Official, {}));
}

TEST_F(PlatformTablesTest, AvailablePluginsAreStoredOnlyWhenTheyChange)
{
    const AvailablePlugin stored = plugin("psn", "g1");
    EXPECT_FALSE(PlatformEntity("psn"_platform).exists(session()) &&
                 rows("SELECT COUNT(*) FROM Platforms WHERE name = 'psn';").front() != "0");
    EXPECT_EQ(storeLocked(stored), DatabaseOperationResult::Inserted);
    // Storing the plugin has made the row of its platform as well.
    EXPECT_EQ(rows("SELECT name FROM Platforms WHERE name = 'psn';"), std::vector<std::string>{"psn"});
    EXPECT_EQ(rows("SELECT pluginPlatform, pluginId, pluginSupportType, name, url, updateUrl, installed FROM "
                   "AvailablePlugins;"),
              std::vector<std::string>{"psn|g1|communitySearchable|Name|https://u|<NULL>|false"});

    // The version is not among the compared data, so another one is no reason to write. The
    // unchanged total of changes proves that no row was touched, which the outcome alone would
    // not.
    AvailablePlugin otherVersion = stored;
    otherVersion.installedVersion = Version(2, 0, 0, 0);
    const auto changesBefore = totalChanges();
    EXPECT_EQ(storeLocked(otherVersion), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(totalChanges(), changesBefore);
    // The installed flag is compared, so the same plugin with the flag set rewrites its row.
    EXPECT_EQ(storeLocked(plugin("psn", "g1", true)), DatabaseOperationResult::Updated);

    // Starts with a name, support type and flag that differ from the stored ones, so the values
    // checked below can have come from the row alone.
    AvailablePlugin readBack(PluginInfo(PluginId("psn"_platform, "g1"), ""), PluginSupportType::Official, {});
    session() >> readBack;
    EXPECT_TRUE(readBack.info.installed);
    EXPECT_EQ(*readBack.info.url, "https://u");
    EXPECT_FALSE(readBack.info.updateUrl.hasValue());
    EXPECT_EQ(readBack.supportType, PluginSupportType::CommunitySearchable);

    AvailablePlugin missing = plugin("psn", "nothing");
    EXPECT_EQ(missing.retrieve(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::MissingEntity,
                  "Could not retrieve AvailablePlugins for pluginId 'pluginID/psn_nothing'."}));
    // A missing plugin id is reported as an outcome, while the platform below, which cannot have a
    // row, makes store throw.
    EXPECT_EQ(plugin("psn", "").store(session()),
              (sql_fundamentals::DatabaseOperationOutcome{DatabaseOperationResult::InvalidData,
                                                          "Missing plugin ID. Won't serialize."}));
    EXPECT_EQ(errorMessageOf([&] { plugin("generic", "g2").store(session()); }),
              "Illegal supported platform type: generic.");
    // Still the one row from the start: neither refused store has left anything behind.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM AvailablePlugins;"), std::vector<std::string>{"1"});

    // Removing a plugin that is not there throws, where retrieving one returns an outcome.
    EXPECT_EQ(errorMessageOf([&] { plugin("epic", "x").remove(session()); }),
              "Failed to delete AvailablePlugins for pluginId 'pluginID/epic_x'.");
    stored.remove(session());
    EXPECT_EQ(rows("SELECT COUNT(*) FROM AvailablePlugins;"), std::vector<std::string>{"0"});
}

TEST_F(PlatformTablesTest, TheWholeListSkipsRowsItCannotRead)
{
    EXPECT_TRUE(allAvailablePlugins(session()).empty());
    session() << plugin("steam", "a") << plugin("epic", "b");
    // Written by plain SQL because the support type 'famous' has no enumerator, so no
    // AvailablePlugin object could produce such a row.
    execute(
        "INSERT INTO AvailablePlugins(pluginPlatform, pluginId, pluginSupportType, name, url, updateUrl, installed) "
        "VALUES ('steam', 'c', 'famous', 'Famous', NULL, NULL, 0);");
    // Has to exist before the read, whose warning it is to catch.
    service_library::LogCapture log;
    const std::set<AvailablePlugin> all = allAvailablePlugins(session());
    // Three rows are in the table and two come back: the unreadable one is skipped with a warning
    // and does not spoil the rest.
    ASSERT_EQ(all.size(), 2U);
    // The set is ordered, so the epic plugin comes first although the steam one was stored before
    // it.
    EXPECT_EQ(all.begin()->info.id, PluginId("epic"_platform, "b"));
    EXPECT_FALSE(all.begin()->installedVersion.hasValue());
    EXPECT_TRUE(log.contains("Unable to create AvailablePlugin from the retrieved data from DB, so skipping the row. "
                             "Error: Unrecognized PluginSupportType value: famous"));

    // With the table gone the query itself fails, and that throws where a single bad row is merely
    // skipped. This comes last because nothing after it could use the table.
    execute("DROP TABLE AvailablePlugins;");
    EXPECT_EQ(errorMessageOf([&] { allAvailablePlugins(session()); }),
              "Unable to read available plugins list from the database.");
}

TEST_F(PlatformTablesTest, InstalledProductsAreCheckedStoredAndAnnounced)
{
    EXPECT_EQ(errorMessageOf([] { const InstalledExternalProduct own(GameReleaseKey("qov"_platform, "1")); }),
              "The external product platform cannot be QOV.");
    // An id made of spaces counts as empty.
    EXPECT_NE(errorMessageOf([] { const InstalledExternalProduct blank("steam"_platform, "   "); }), "no error");
    // The braces matter: with parentheses the line would declare a function and construct nothing.
    // The key has the unknown platform, for which the product id is not checked.
    EXPECT_EQ(errorMessageOf([] { const InstalledExternalProduct unknown{GameReleaseKey()}; }), "no error");
    EXPECT_EQ(test_support::streamed(InstalledExternalProduct(GameReleaseKey("steam"_platform, "12345"))),
              "steam -- '12345'");

    const InstalledExternalProduct first(GameReleaseKey("steam"_platform, "12"));
    // The object is const, yet it has a row id afterwards, as the store writes it to a mutable
    // field.
    session() << first;
    EXPECT_NE(first.databaseId(), 0U);
    // The settings row made with the product announces itself too.
    auto events = drainGameDataChanges();
    // Guards the call of back() below, which needs at least one event.
    ASSERT_FALSE(events.empty());
    // Looks at the last event, since the settings row written inside the store may announce itself
    // before the product does.
    EXPECT_EQ(events.back().reasons, std::set<GameDataChangedReason>{GameDataChangedReason::ProductChanged});
    EXPECT_EQ(events.back().gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("steam"_platform, "12")});
    // The settings row came from storing the product; the test has not written one itself.
    EXPECT_EQ(rows("SELECT gameReleaseKey, autoUpdate FROM ProductSettings WHERE gameReleaseKey = 'steam_12';"),
              std::vector<std::string>{"steam_12|false"});

    // A second object with the same key and no row id yet. Storing it adds no row but gives it the
    // id of the existing one.
    const InstalledExternalProduct again(GameReleaseKey("steam"_platform, "12"));
    EXPECT_EQ(storeLocked(again), DatabaseOperationResult::AlreadyUpToDate);
    EXPECT_EQ(again.databaseId(), first.databaseId());
    events = drainGameDataChanges();
    // The earlier events were drained, so this single one comes from the repeated store, and its
    // reason tells it from a new product.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].reasons, std::set<GameDataChangedReason>{GameDataChangedReason::ExistingExternalProductStored});

    // The constructor accepts this platform; it is store that refuses it.
    EXPECT_EQ(InstalledExternalProduct(GameReleaseKey("generic"_platform, "1")).store(session()),
              (sql_fundamentals::DatabaseOperationOutcome{
                  DatabaseOperationResult::InvalidData,
                  "While storing InstalledExternalProduct 'generic_1': 'generic' is not a valid external platform."}));

    // Holds a row id and a default key, so the read goes by id and fills in the key.
    InstalledExternalProduct byId(first.databaseId());
    session() >> byId;
    EXPECT_EQ(byId.key(), GameReleaseKey("steam"_platform, "12"));
    InstalledExternalProduct absent(777U);
    EXPECT_EQ(absent.retrieve(session()).second, "The external product with database ID '777' does not exist.");
    // A failed read leaves the key as it was.
    EXPECT_EQ(absent.key(), GameReleaseKey());
    InstalledExternalProduct byKey(GameReleaseKey("steam"_platform, "13"));
    EXPECT_EQ(byKey.retrieve(session()).second, "The external product '13' for 'steam' platform does not exist.");

    EXPECT_TRUE(InstalledExternalProduct(GameReleaseKey("steam"_platform, "12")).exists(session()));
    // The same product id on another platform is another product.
    EXPECT_FALSE(InstalledExternalProduct(GameReleaseKey("epic"_platform, "12")).exists(session()));
    EXPECT_EQ(
        errorMessageOf([&] { InstalledExternalProduct(GameReleaseKey("steam"_platform, "13")).remove(session()); }),
        "The installed external product '13' for 'steam' cannot be deleted as it does not exist.");
}

TEST_F(PlatformTablesTest, AProductOfAPlatformWithoutItsRowIsStoredAfterOneRetry)
{
    // The test depends on this: if the platform row were there already, the first insert would
    // succeed and the retry would not run.
    ASSERT_EQ(rows("SELECT COUNT(*) FROM Platforms WHERE name = 'psn';"), std::vector<std::string>{"0"});
    service_library::LogCapture log;
    const InstalledExternalProduct product(GameReleaseKey("psn"_platform, "7"));
    session() << product;
    // One warning stands for one failed attempt; the second attempt has to succeed, as there is no
    // third.
    EXPECT_EQ(log.count("Failed to store installed external product 'psn_7'"), 1U);
    EXPECT_TRUE(log.contains("Will attempt to fix and retry."));
    // The join gives this row only if the product refers to the platform row made in between, not
    // to id 0.
    EXPECT_EQ(rows("SELECT p.name, iep.productId FROM InstalledExternalProducts AS iep INNER JOIN Platforms AS p ON "
                   "iep.platformId = p.id;"),
              std::vector<std::string>{"psn|7"});
}

TEST_F(PlatformTablesTest, OnePlatformsProductsAreListedAndRemovedTogether)
{
    EXPECT_TRUE(allInstalledExternalProductsFor(session(), "steam"_platform).empty());
    // Removing from a platform that has no products gives an empty list, whereas removing a single
    // absent product throws.
    EXPECT_TRUE(removeInstalledExternalProductsFor(session(), "steam"_platform).empty());
    // The epic product shares the id "1" with a steam one, so a delete that ignored the platform
    // would show below.
    session() << InstalledExternalProduct(GameReleaseKey("steam"_platform, "1"))
              << InstalledExternalProduct(GameReleaseKey("steam"_platform, "2"))
              << InstalledExternalProduct(GameReleaseKey("epic"_platform, "1"));
    // Clears the events of the three stores, so that the last check sees those of the removal
    // alone.
    drainGameDataChanges();
    const auto steam = allInstalledExternalProductsFor(session(), "steam"_platform);
    ASSERT_EQ(steam.size(), 2U);
    EXPECT_EQ(steam[0].key(), GameReleaseKey("steam"_platform, "1"));
    EXPECT_NE(steam[1].databaseId(), 0U);
    // Goes through the entity trait, which lists the products of all platforms together.
    EXPECT_EQ(sql_fundamentals::allEntries<InstalledExternalProduct>(session()).size(), 3U);

    EXPECT_EQ(
        removeInstalledExternalProductsFor(session(), "steam"_platform),
        (std::vector<GameReleaseKey>{GameReleaseKey("steam"_platform, "1"), GameReleaseKey("steam"_platform, "2")}));
    EXPECT_TRUE(allInstalledExternalProductsFor(session(), "steam"_platform).empty());
    EXPECT_EQ(allInstalledExternalProductsFor(session(), "epic"_platform).size(), 1U);
    // Removing a whole platform's products announces nothing; the caller has the returned keys to
    // do so.
    EXPECT_TRUE(drainGameDataChanges().empty());
}

TEST_F(PlatformTablesTest, PlatformAndOsCompatibilityRows)
{
    // The refusal comes from the constructor, before any session is involved.
    EXPECT_EQ(errorMessageOf([] { const PlatformEntity unknown("unknown"_platform); }),
              "Illegal supported platform type: unknown.");
    EXPECT_EQ(errorMessageOf([] { const OsCompatibilityEntity none(OsCompatibility::Unknown); }),
              "Illegal OS compatibility: Unknown.");
    const PlatformEntity steam("steam"_platform);
    // Inserted, and not already up to date, shows that the row was absent before.
    EXPECT_EQ(storeLocked(steam), DatabaseOperationResult::Inserted);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Platforms WHERE name = 'steam';"), std::vector<std::string>{"1"});

    // Leaves one of the rows in place, so the call below has to add the missing ones beside an
    // existing one.
    execute("DELETE FROM OsCompatibilities WHERE compatibility <> 'MacOs';");
    EXPECT_FALSE(OsCompatibilityEntity(OsCompatibility::Windows).exists(session()));
    EXPECT_NE(errorMessageOf([&] { OsCompatibilityEntity(OsCompatibility::Windows).remove(session()); }), "no error");
    // Adds Linux and Windows and does not double MacOs, giving three rows in all.
    addOsCompatibilitiesToDatabase(session());
    EXPECT_EQ(rows("SELECT compatibility FROM OsCompatibilities ORDER BY compatibility;"),
              (std::vector<std::string>{"Linux", "MacOs", "Windows"}));
    // A repeated call has nothing to add, and the count of changes shows that it does not even
    // rewrite a row.
    const auto changes = totalChanges();
    addOsCompatibilitiesToDatabase(session());
    EXPECT_EQ(totalChanges(), changes);
    EXPECT_TRUE(OsCompatibilityEntity(OsCompatibility::Windows).exists(session()));
    // Two flags in one value: it has no row of its own in the list above, yet it counts as up to
    // date now that both of its flags have theirs.
    EXPECT_EQ(storeLocked(OsCompatibilityEntity(OsCompatibility::Linux | OsCompatibility::MacOs)),
              DatabaseOperationResult::AlreadyUpToDate);
}

}  // namespace
}  // namespace tolvan::external_platforms_fundamentals
