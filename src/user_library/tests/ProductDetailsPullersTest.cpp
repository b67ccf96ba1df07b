#include "user_library/pullers/ProductDetailsPuller.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "user_library/tests/BackendPullerDriving.h"
#include "user_library/tests/FakePullerEnvironmentServices.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using local_sources_test::RecordingLocalSourceListener;
using test_support::BackendRoutes;

const std::vector<std::string> productPullerTypes = {"storeTags", "productLinks", "storeMedia"};

class ProductDetailsPullersTest : public testing::Test {
protected:
    std::string text(const std::string& type, const std::string& key)
    {
        const GamePiece& piece = m_listener->piece(type, key);
        return piece.hasValue() ? piece.value()->serialized() : "<unset>";
    }

    template <typename Puller>
    void pull(const std::vector<std::string>& keys, const std::vector<std::string>& types)
    {
        Puller puller(m_abort, m_services.environment);
        ASSERT_TRUE(local_sources_test::driveBackendPuller(
            puller, local_sources_test::localSourceRequest(m_services.factory, keys, types), *m_listener));
    }

    test_support::StandInClient m_client{BackendRoutes::userId};
    BackendRoutes m_routes{test_support::backendStandIn()};
    environment_test::FakePullerEnvironmentServices<> m_services{BackendRoutes::userId, m_client.sender()};
    fundamentals::AbortSignal m_abort;
    std::unique_ptr<RecordingLocalSourceListener> m_listener = std::make_unique<RecordingLocalSourceListener>();
};

TEST_F(ProductDetailsPullersTest, TheStoresOwnReleasesGetTheirListingInTheClientLanguageAndOthersNoRequest)
{
    pull<ProductDetailsPuller>({"qov_12", "steam_4"}, productPullerTypes);
    EXPECT_EQ(text("storeTags", "qov_12"), R"({"tags":[{"id":"rpg","name":"RPG"}]})");
    EXPECT_EQ(text("productLinks", "qov_12"),
              R"({"forum":null,"productCard":"https://store.example/game/12","support":null})");
    for (const std::string& type : productPullerTypes) {
        EXPECT_FALSE(m_listener->wasFilled(type, "steam_4")) << type;
    }
    const auto sent = m_routes.requestsOf("gamesApiProduct");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].path, "/v2/games/12");
    EXPECT_THAT(sent[0].query, testing::HasSubstr("locale=en-US"));
}

TEST_F(ProductDetailsPullersTest, AProductTheStoreDoesNotKnowIsEmptyAndOtherAnswersFillNothing)
{
    struct Case {
        int status;
        std::string warning;
        std::string media;
    };
    const std::vector<Case> cases = {
        {404, "ProductDetailsPuller retrieved response code '404', will treat game 'qov_12' pieces as not set.",
         R"({"artworks":[],"isFromProductsApi":true,"screenshots":[],"videos":[]})"},
        {500, "ProductDetailsPuller retrieved response code '500', skipping processing of game pieces for game qov_12.",
         "<unset>"},
    };
    for (const Case& test : cases) {
        service_library::LogCapture log;
        m_listener = std::make_unique<RecordingLocalSourceListener>();
        m_routes.answer("gamesApiProduct", test.status, "");
        pull<ProductDetailsPuller>({"qov_12"}, productPullerTypes);
        EXPECT_EQ(text("storeMedia", "qov_12"), test.media) << test.status;
        EXPECT_EQ(text("storeTags", "qov_12"), test.status == 404 ? R"({"tags":[]})" : "<unset>");
        EXPECT_EQ(log.count(test.warning), 1U) << test.status;
    }
}

TEST_F(ProductDetailsPullersTest, OfflineNothingIsAsked)
{
    m_services.onlineState.offline = true;
    pull<ProductDetailsPuller>({"qov_12"}, productPullerTypes);
    pull<LegacyProductDetailsPuller>({"qov_12"}, {"changelog", "goodies"});
    EXPECT_FALSE(m_listener->wasFilled("storeTags", "qov_12"));
    EXPECT_FALSE(m_listener->wasFilled("goodies", "qov_12"));
    EXPECT_EQ(m_routes.totalHits(), 0U);
}

TEST_F(ProductDetailsPullersTest, TheOlderDescriptionGivesExtrasAndAnUnreadableOneIsQuotedInPart)
{
    pull<LegacyProductDetailsPuller>({"qov_12"}, {"changelog", "goodies"});
    EXPECT_TRUE(m_listener->wasFilled("goodies", "qov_12"));
    EXPECT_EQ(text("changelog", "qov_12"), R"({"changelog":null})");
    const auto sent = m_routes.requestsOf("productDetails");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].path, "/products/12");
    EXPECT_THAT(sent[0].query, testing::HasSubstr("expand=downloads,expanded_dlcs,related_products,changelog"));
    EXPECT_THAT(sent[0].query, testing::HasSubstr("locale=en-US"));

    service_library::LogCapture log;
    m_listener = std::make_unique<RecordingLocalSourceListener>();
    m_routes.answer("productDetails", 200, "x{");
    pull<LegacyProductDetailsPuller>({"qov_12"}, {"changelog", "goodies"});
    EXPECT_FALSE(m_listener->wasFilled("goodies", "qov_12"));
    EXPECT_EQ(log.count("Failed to deserialize response data from Product Details, productId: 12, raw response: x{ "
                        "(response length: 2)"),
              1U);

    m_listener = std::make_unique<RecordingLocalSourceListener>();
    m_routes.answer("productDetails", 404, "");
    pull<LegacyProductDetailsPuller>({"qov_12"}, {"changelog", "goodies"});
    EXPECT_FALSE(m_listener->wasFilled("goodies", "qov_12"));
    EXPECT_EQ(text("changelog", "qov_12"), R"({"changelog":null})");
}

}  // namespace
}  // namespace tolvan::user_library::internals
