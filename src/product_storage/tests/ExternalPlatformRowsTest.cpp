#include "test_support/MainDatabaseTest.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueueId.h"
#include "communication/MessageQueuesRegistry.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::product_storage {

using external_platforms::ExternalGameCompatibility;
using external_platforms_fundamentals::PluginId;
using fundamentals::GameReleaseKey;
using fundamentals::OsCompatibility;
using sql_fundamentals::DatabaseOperationResult;

namespace {

class ExternalPlatformRowsTest : public test_support::MainDatabaseTest {
protected:
    const PluginId steamPlugin{fundamentals::SupportedPlatform("steam"), "steam-plugin"};
    const PluginId otherPlugin{fundamentals::SupportedPlatform("steam"), "other-plugin"};
    // A stored compatibility announces the changed game.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> gameData{
        communication::MessageQueueId::GameDataChanged};

    std::vector<std::string> rowsOf(const std::string& key)
    {
        return rows("SELECT p.pluginUid || '|' || oc.compatibility FROM ExternalGameCompatibilities AS egc INNER JOIN "
                    "Plugins AS p ON p.id = egc.pluginId INNER JOIN OsCompatibilities AS oc ON oc.id = "
                    "egc.osCompatibilityId WHERE egc.gameReleaseKey = '" +
                    key + "' ORDER BY p.pluginUid, oc.compatibility;");
    }
};

}  // namespace

TEST_F(ExternalPlatformRowsTest, ACompatibilityIsOneRowPerFamilyOfItsPluginAndReplacedAsAWhole)
{
    const GameReleaseKey four("steam_4");
    ExternalGameCompatibility missing(steamPlugin, four);
    EXPECT_FALSE(missing.exists(session()));
    EXPECT_EQ(missing.retrieve(session()).first, DatabaseOperationResult::MissingEntity);

    session() << ExternalGameCompatibility(steamPlugin, four, OsCompatibility::Windows | OsCompatibility::MacOs)
              << ExternalGameCompatibility(otherPlugin, four, OsCompatibility::Linux);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ExternalGameCompatibilities;"), std::vector<std::string>{"3"});
    ExternalGameCompatibility both(steamPlugin, four);
    session() >> both;
    EXPECT_EQ(both.osCompatibility(), OsCompatibility::Windows | OsCompatibility::MacOs);

    // Storing again replaces the plug-in's rows and leaves the other plug-in's.
    session() << ExternalGameCompatibility(steamPlugin, four, OsCompatibility::Linux);
    ExternalGameCompatibility replaced(steamPlugin, four);
    session() >> replaced;
    EXPECT_EQ(replaced.osCompatibility(), OsCompatibility::Linux);
    ExternalGameCompatibility other(otherPlugin, four);
    session() >> other;
    EXPECT_EQ(other.osCompatibility(), OsCompatibility::Linux);
    EXPECT_FALSE(ExternalGameCompatibility(steamPlugin, GameReleaseKey("steam_5")).exists(session()));

    // A family name the client does not know is no compatibility.
    execute("INSERT INTO OsCompatibilities (compatibility) VALUES ('Amiga'); UPDATE ExternalGameCompatibilities SET "
            "osCompatibilityId = (SELECT id FROM OsCompatibilities WHERE compatibility = 'Amiga') WHERE pluginId = "
            "(SELECT id FROM Plugins WHERE pluginUid = 'steam-plugin');");
    ExternalGameCompatibility unreadable(steamPlugin, four);
    EXPECT_EQ(unreadable.retrieve(session()).first, DatabaseOperationResult::InvalidData);
}

TEST_F(ExternalPlatformRowsTest, ANewValueReplacesThePluginsRowsAndAnEmptyOneIsRefused)
{
    const GameReleaseKey one("steam_1");
    session() << ExternalGameCompatibility(steamPlugin, one, OsCompatibility::Windows | OsCompatibility::Linux);
    EXPECT_EQ(rowsOf("steam_1"), (std::vector<std::string>{"steam-plugin|Linux", "steam-plugin|Windows"}));
    session() << ExternalGameCompatibility(steamPlugin, one, OsCompatibility::MacOs);
    EXPECT_EQ(rowsOf("steam_1"), std::vector<std::string>{"steam-plugin|MacOs"});
    ExternalGameCompatibility read(steamPlugin, one);
    session() >> read;
    EXPECT_EQ(read.osCompatibility(), OsCompatibility::MacOs);
    EXPECT_EQ(gameData.queue()->size(), 2U);

    const auto refused = storeLocked(ExternalGameCompatibility(steamPlugin, one));
    EXPECT_EQ(refused, DatabaseOperationResult::InvalidData);
    EXPECT_EQ(rowsOf("steam_1"), std::vector<std::string>{"steam-plugin|MacOs"});

    ExternalGameCompatibility missing(PluginId(fundamentals::SupportedPlatform("steam"), "g"),
                                      GameReleaseKey("steam_9"));
    EXPECT_EQ(missing.retrieve(session()).second,
              "Could not find ExternalGameCompatibility for plugin 'pluginID/steam_g' and game 'steam_9'.");
    EXPECT_EQ(test_support::errorMessageOf([&] { missing.remove(session()); }),
              "Failed to delete ExternalGameCompatibility for plugin 'pluginID/steam_g' and game 'steam_9'.");
}

TEST_F(ExternalPlatformRowsTest, MissingFamilyAndPluginRowsAreAddedOnARetry)
{
    execute("DELETE FROM OsCompatibilities;");
    service_library::LogCapture log;
    session() << ExternalGameCompatibility(PluginId(fundamentals::SupportedPlatform("epic"), "fresh"),
                                           GameReleaseKey("epic_2"), OsCompatibility::Windows | OsCompatibility::MacOs);
    EXPECT_EQ(rowsOf("epic_2"), (std::vector<std::string>{"fresh|MacOs", "fresh|Windows"}));
    EXPECT_TRUE(log.contains("Failed to store ExternalGameCompatibility for 'epic_2': "));
    EXPECT_TRUE(log.contains(". Will attempt to fix and retry."));

    // The families cannot be added: the retry fails too, and the failure reaches the caller.
    execute("CREATE TRIGGER NoFamilies BEFORE INSERT ON OsCompatibilities BEGIN SELECT RAISE(ABORT, 'refused'); END;"
            "DELETE FROM OsCompatibilities;");
    EXPECT_ANY_THROW(
        session() << ExternalGameCompatibility(steamPlugin, GameReleaseKey("steam_3"), OsCompatibility::Linux));
    EXPECT_TRUE(rowsOf("steam_3").empty());
}

// A game whose key is stored already, as in an import, has its first rows written in one statement;
// missing family or plug-in rows are repaired the same way, and only the game's own rows are added.
TEST_F(ExternalPlatformRowsTest, AGameWithItsKeyStoredIsRepairedTheSameWay)
{
    // The plug-in's row.
    session() << ExternalGameCompatibility(steamPlugin, GameReleaseKey("steam_4"), OsCompatibility::Windows);
    struct Case {
        const char* name;
        PluginId plugin;
        const char* key;
        std::vector<std::string> rows;
    };
    for (const Case& test : {Case{"a stored plug-in", steamPlugin, "steam_5", {"steam-plugin|Linux"}},
                             Case{"a new plug-in",
                                  PluginId(fundamentals::SupportedPlatform("steam"), "newer"),
                                  "steam_6",
                                  {"newer|Linux"}}}) {
        SCOPED_TRACE(test.name);
        execute("DELETE FROM OsCompatibilities;");
        execute(std::string("INSERT INTO ReleaseKeys ([key]) VALUES ('") + test.key + "');");
        service_library::LogCapture log;
        session() << ExternalGameCompatibility(test.plugin, GameReleaseKey(test.key), OsCompatibility::Linux);
        EXPECT_EQ(rowsOf(test.key), test.rows);
        EXPECT_EQ(log.count(". Will attempt to fix and retry."), 1U);
    }
}

TEST_F(ExternalPlatformRowsTest, OnlyOtherStoresPlatformsAndNamedPluginsHaveCompatibilities)
{
    const std::vector<std::pair<PluginId, std::string>> refused{
        {PluginId(fundamentals::SupportedPlatform("steam"), ""), "Empty plugin ID."},
        {PluginId(fundamentals::SupportedPlatform("qov"), "g"),
         "Invalid platform to store or retrieve external game compatibility for plugin platform: qov, game platform: "
         "steam."},
        {PluginId(fundamentals::SupportedPlatform("generic"), "g"),
         "Invalid platform to store or retrieve external game compatibility for plugin platform: generic, game "
         "platform: steam."},
    };
    for (const auto& row : refused) {
        EXPECT_EQ(
            test_support::errorMessageOf([&] { ExternalGameCompatibility(row.first, GameReleaseKey("steam_1")); }),
            row.second);
    }
    EXPECT_EQ(
        test_support::errorMessageOf([&] { ExternalGameCompatibility(steamPlugin, GameReleaseKey("unknown_1")); }),
        "Invalid platform to store or retrieve external game compatibility for plugin platform: steam, game "
        "platform: unknown.");
}

}  // namespace tolvan::product_storage
