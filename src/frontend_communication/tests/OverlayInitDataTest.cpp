/*
 * Builds the JSON start data of an overlay from a real database and the process-wide set of
 * installed products, then parses it back and checks its fields. The fixture puts one installed
 * game in place, and a helper builds the data for a given product id with all other inputs fixed.
 * One test follows the installed game, whose builds list can't be read and whose title falls back;
 * the other asks for a game that was never stored and expects an error.
 */
#include "frontend_communication/OverlayFrontendInitData.h"

#include "client_base/GameDataChangedEvent.h"
#include "communication/MessageQueuesRegistry.h"
#include "error_handling/TracedError.h"
#include "frontend_communication/tests/SettingsTestSupport.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "service_library/LogCapture.h"
#include "test_support/MainDatabaseTest.h"

#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tolvan::frontend_communication {
namespace {

// A real main database with the installed game 8 (build 55, English, two DLCs) and the
// process-wide installed-products set loaded from it.
class OverlayInitDataTest : public test_support::MainDatabaseTest {
protected:
    // Stored products announce themselves on the game-data queue.
    communication::MessageQueueRegisteringGuard<client_base::GameDataChangedEvent> m_gameData{
        communication::MessageQueueId::GameDataChanged};

    OverlayInitDataTest()
    {
        execute("INSERT INTO Products (id) VALUES (8)");
        // The language id is looked up by its code. If no language had that code, the SELECT would
        // give no rows and the statement would insert nothing without an error.
        execute("INSERT INTO AvailableLanguages (productId, buildId, languageId) SELECT 8, 55, id FROM Languages "
                "WHERE code = 'en-US'");
        reopenDatabase();
        // The set outlives single tests, so whatever an earlier one left in it is dropped before
        // this game is stored.
        installed().resetForTesting();
        const fundamentals::ProductId productId("8");
        const product_management::InstalledProduct product(
            product_management::ProductBuildIdentification(
                productId, 55ULL, {}, fundamentals::language::Language("en-US"), std::string("main"), {}),
            2, "/games/8", product_management::ProductSettings(fundamentals::GameReleaseKey(productId)),
            product_management::ProductConfiguration(productId), {});
        // Storing takes the product's lock as an argument, so the lock is acquired first. It is
        // held until the constructor ends.
        const auto lock = product_management::ProductLocker::Instance().lock(productId, "overlay test install");
        installed().store(product, lock, session());
        reopenDatabase();
    }
    // A destructor's body runs before the members and the base are destroyed, so the set is
    // emptied while the queue guard and the database still exist.
    ~OverlayInitDataTest() override { installed().resetForTesting(); }

    static product_management::InstalledProducts& installed()
    {
        return product_management::InstalledProducts::Instance();
    }

    // The fixed inputs come back in the checks below: user 31, the title "Fallback Quest", the
    // presence Invisible and a steam connection without a user name. The extract call throws if
    // the text parses to something other than an object.
    Poco::JSON::Object::Ptr initData(const std::string& productId)
    {
        PlatformConnections connections;
        connections.emplace(fundamentals::SupportedPlatform("steam"),
                            std::make_pair(std::string("connected"), fundamentals::Optional<std::string>()));
        const std::string text = buildOverlayFrontendInitData(
            fundamentals::ProductId(productId), fundamentals::nullOpt, *m_settings.preferences, 31, "player",
            "/avatar.png", true, fundamentals::nullOpt, false, "Fallback Quest", connections,
            presence::PresenceInformation{presence::Presence::Invisible, {}});
        return Poco::JSON::Parser().parse(text).extract<Poco::JSON::Object::Ptr>();
    }

    testing_support::FreshSettings m_settings;
    service_library::LogCapture m_log{8};
};

TEST_F(OverlayInitDataTest, AnInstalledGameWithoutStoredBuildsStartsTheOverlayWithItsFallbacks)
{
    const auto data = initData("8");
    const auto game = data->getObject("Game");
    EXPECT_EQ(game->getValue<std::string>("Title"), "Fallback Quest");
    EXPECT_FALSE(game->has("ProductDetails"));
    // Poco's isNull is true for a key that is absent as well as for one holding null, so has is
    // the call that shows a key is really missing.
    EXPECT_TRUE(game->isNull("GameBuilds"));
    // The unreadable builds list is logged, and the rest of the start data is still built.
    EXPECT_TRUE(m_log.contains("Could not deserialize builds list for product '8' from database: "));
    EXPECT_TRUE(game->getValue<bool>("isInstalledOrInstalling"));
    // getValue converts to the requested type, so this passes for build 55 whether it was written
    // as a number or as a string.
    EXPECT_EQ(game->getValue<std::string>("InstalledBuildId"), "55");
    EXPECT_TRUE(game->isNull("LatestBuildIdWhenImported"));
    EXPECT_TRUE(game->isNull("lastSyncSuccess"));
    EXPECT_EQ(game->getObject("Languages")->getValue<std::string>("Selected"), "en-US");
    EXPECT_TRUE(game->getObject("Languages")->isNull("Options"));
    EXPECT_TRUE(game->getObject("Languages")->getValue<bool>("InGame"));
    EXPECT_EQ(data->getObject("Config")->getValue<std::string>("OS"), "osx");
    EXPECT_TRUE(data->getObject("Config")->getObject("Endpoints")->has("OverlayWeb"));
    EXPECT_EQ(data->getObject("User")->getValue<std::string>("Presence"), "invisible");
    EXPECT_EQ(data->getObject("User")->getValue<std::string>("UserId"), "31");
    // This is the general language list and not the game's own, for which a single language was
    // stored above.
    EXPECT_EQ(data->getArray("Languages")->size(), 85U);
    EXPECT_TRUE(data->getObject("SettingsData")->has("limitBandwidth"));
    const auto connection = data->getArray("ExternalPlatformsConnections")->getObject(0);
    EXPECT_EQ(connection->getValue<std::string>("platform"), "steam");
    EXPECT_TRUE(connection->isNull("username"));
}

TEST_F(OverlayInitDataTest, AGameThatIsNotInstalledHasNoStartData)
{
    try {
        (void)initData("9");
        // Reached only if building the data for the unknown product 9 returned normally.
        FAIL() << "no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.message(), ::testing::HasSubstr("Failed to locate the installed product."));
    }
}

}  // namespace
}  // namespace tolvan::frontend_communication
