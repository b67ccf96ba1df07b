#include "test_support/MainDatabaseTest.h"

#include "fundamentals/OsCompatibility.h"
#include "fundamentals/SupportedPlatform.h"
#include "product_storage/ExternalGameCompatibility.h"
#include "sql_fundamentals/DatabaseOperationResult.h"
#include "sql_fundamentals/DatabaseStream.h"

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

}  // namespace tolvan::product_storage
