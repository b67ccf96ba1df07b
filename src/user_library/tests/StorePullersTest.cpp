#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "user_library/GamePiecesRequests.h"
#include "user_library/internals/GamePieceFactory.h"
#include "user_library/pullers/CatalogPuller.h"
#include "user_library/pullers/PricesPuller.h"
#include "user_library/pullers/ReviewPuller.h"
#include "user_library/tests/LocalSourcePullersTestSupport.h"
#include "user_library/tests/StandInPullerEnvironment.h"
#include "user_library/tests/StoreQueryIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using local_sources_test::localSourceRequest;
using local_sources_test::numberedOwnKeys;
using local_sources_test::RecordingLocalSourceListener;

constexpr const char* storePersonalizedPath = "/v1/products/personalized_prices";
constexpr const char* storeLowestPath = "/v1/products/lowest_price_before_discount";

// The pricing service of the stand-in: the two requests of one product list are held until both
// have arrived, so a pair is answered only when its requests overlap. A pair whose other half
// never comes is answered after a long safety wait and marked as not overlapping.
class PairedPricingService {
public:
    PairedPricingService()
    {
        test_support::backendStandIn().on(storePersonalizedPath, [this](const test_support::RecordedRequest& request) {
            const std::vector<std::string> products = environment_test::storeQueryIds(request.query, "productIds");
            const std::string ids = environment_test::joinedStoreIds(products);
            const bool overlapped = awaitOtherHalf(ids);
            std::string prices;
            for (const std::string& id : products) {
                if (id == missingPersonalized) {
                    continue;
                }
                prices += (prices.empty() ? "" : ",") + std::string(R"({"productId":")") + id + R"(","finalPrice":)" +
                          id + "00}";
            }
            const std::lock_guard lock(m_mutex);
            m_personalized.push_back({ids, overlapped});
            if (ids == failingIds) {
                return test_support::ScriptedResponse::json(403, "{}");
            }
            return test_support::ScriptedResponse::json(200, R"({"prices":[)" + prices + "]}");
        });
        test_support::backendStandIn().on(storeLowestPath, [this](const test_support::RecordedRequest& request) {
            const std::vector<std::string> products = environment_test::storeQueryIds(request.query, "productIds");
            const std::string ids = environment_test::joinedStoreIds(products);
            const bool overlapped = awaitOtherHalf(ids);
            std::string lowest;
            for (const std::string& id : products) {
                lowest += (lowest.empty() ? "\"" : ",\"") + id + "\":" + id + "0";
            }
            const std::lock_guard lock(m_mutex);
            m_lowest.push_back({ids, overlapped});
            return test_support::ScriptedResponse::json(200, R"({"lowestPrice":{)" + lowest + "}}");
        });
    }
    ~PairedPricingService()
    {
        test_support::backendStandIn().off(storePersonalizedPath);
        test_support::backendStandIn().off(storeLowestPath);
    }
    PairedPricingService(const PairedPricingService&) = delete;
    PairedPricingService& operator=(const PairedPricingService&) = delete;

    struct Call {
        std::string ids;
        bool overlapped = false;
    };
    std::vector<Call> personalized() const
    {
        const std::lock_guard lock(m_mutex);
        return m_personalized;
    }
    std::vector<Call> lowest() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lowest;
    }

    std::string missingPersonalized;
    std::string failingIds;

private:
    bool awaitOtherHalf(const std::string& ids)
    {
        std::unique_lock lock(m_mutex);
        ++m_arrivals[ids];
        m_arrived.notify_all();
        return m_arrived.wait_for(lock, std::chrono::seconds(30), [this, &ids] { return m_arrivals[ids] >= 2; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<std::string, int> m_arrivals;
    std::vector<Call> m_personalized;
    std::vector<Call> m_lowest;
};

constexpr const char* storeCatalogPath = "/v1/catalog";

// The catalog of the stand-in: one page listing every requested product except those the test
// left out, each rated by its id.
class ListingCatalogService {
public:
    ListingCatalogService()
    {
        test_support::backendStandIn().on(storeCatalogPath, [this](const test_support::RecordedRequest& request) {
            const std::vector<std::string> products = environment_test::storeQueryIds(request.query, "offerIds");
            const std::lock_guard lock(m_mutex);
            m_calls.push_back(products.size());
            std::string listed;
            for (const std::string& id : products) {
                if (left.count(id) != 0) {
                    continue;
                }
                listed += (listed.empty() ? "" : ",") + std::string(R"({"id":")") + id +
                          R"(","reviewsRating":42,"productState":"default",)"
                          R"("userPreferredLanguage":{"code":"en-US","inAudio":true},"operatingSystems":["windows"],)"
                          R"("tags":[{"slug":"rpg","name":"RPG"}],"features":[{"slug":"single","name":"Single"}]})";
            }
            return test_support::ScriptedResponse::json(200, R"({"pages":1,"products":[)" + listed + "]}");
        });
    }
    ~ListingCatalogService() { test_support::backendStandIn().off(storeCatalogPath); }
    ListingCatalogService(const ListingCatalogService&) = delete;
    ListingCatalogService& operator=(const ListingCatalogService&) = delete;

    // The number of products of each call, in order.
    std::vector<std::size_t> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::set<std::string> left;

private:
    mutable std::mutex m_mutex;
    std::vector<std::size_t> m_calls;
};

class StorePullersTest : public testing::Test {
protected:
    StorePullersTest()
    {
        test_support::backendStandIn().clearRequests();
        m_services.services.setStoreLocale(
            website_data::StoreLocale{website_data::CountryCode("DE"), website_data::CurrencyCode("EUR")});
    }

    GamePiecesCollection
    catalogRequest(int products,
                   data_pieces::DataPieceQuerySource source = data_pieces::DataPieceQuerySource::FrontendQuery)
    {
        GamesPiecesPullRequest pull;
        for (const auto& key : numberedOwnKeys(products)) {
            pull.gameReleaseKeys.insert(fundamentals::GameReleaseKey(key));
        }
        pull.gameReleaseKeys.insert(fundamentals::GameReleaseKey("steam_4"));
        pull.pieceIds = {"storeTags", "reviewScore", "title"};
        pull.querySource = source;
        return m_factory.createEmpty(pull);
    }

    test_support::StandInETagStorage m_etags;
    environment_test::StandInPullerEnvironment m_services;
    fundamentals::AbortSignal m_abort;
    RecordingLocalSourceListener m_listener;
    GamePieceFactory m_factory;
};

TEST_F(StorePullersTest, PricesComeInOverlappingPairsOfFive)
{
    PairedPricingService pricing;
    pricing.missingPersonalized = "3";
    std::vector<std::string> keys = numberedOwnKeys(12);
    keys.push_back("steam_4");
    GamePiecesCollection collection = localSourceRequest(m_factory, keys, {"price"});
    PricesPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);

    // Release keys sort as text: qov_1, qov_10, qov_11, qov_12, qov_2, ...
    const std::vector<std::string> chunks = {"1,10,11,12,2", "3,4,5,6,7", "8,9"};
    std::set<std::string> personalized;
    for (const auto& call : pricing.personalized()) {
        EXPECT_TRUE(call.overlapped) << call.ids;
        personalized.insert(call.ids);
    }
    std::set<std::string> lowest;
    for (const auto& call : pricing.lowest()) {
        EXPECT_TRUE(call.overlapped) << call.ids;
        lowest.insert(call.ids);
    }
    EXPECT_EQ(personalized, std::set<std::string>(chunks.begin(), chunks.end()));
    EXPECT_EQ(lowest, personalized);
    EXPECT_EQ(pricing.personalized().size(), 3U);

    for (const auto& key : numberedOwnKeys(12)) {
        EXPECT_TRUE(m_listener.wasFilled("price", key)) << key;
    }
    EXPECT_THAT(m_listener.valueText("price", "qov_12"), testing::HasSubstr(R"("finalPrice":1200)"));
    EXPECT_THAT(m_listener.valueText("price", "qov_12"), testing::HasSubstr(R"("lowestPrice":120)"));
    EXPECT_THAT(m_listener.valueText("price", "qov_12"), testing::HasSubstr(R"("country":"DE")"));
    EXPECT_THAT(m_listener.valueText("price", "qov_12"), testing::HasSubstr(R"("currency":"EUR")"));
    // Missing from the personalized answer: a price of an empty price object.
    EXPECT_THAT(m_listener.valueText("price", "qov_3"), testing::Not(testing::HasSubstr("finalPrice")));
    EXPECT_THAT(m_listener.valueText("price", "qov_3"), testing::HasSubstr(R"("lowestPrice":30)"));
    EXPECT_TRUE(m_listener.wasFilled("price", "steam_4"));
    EXPECT_THAT(m_listener.valueText("price", "steam_4"), testing::HasSubstr(R"("price":null)"));
}

TEST_F(StorePullersTest, PricesAreNotAskedWhenOfflineOrWithoutLocale)
{
    struct Row {
        bool offline;
        bool withLocale;
        bool localeFails;
        std::string logged;
    };
    const std::vector<Row> rows = {
        {true, true, false, "Client is offline. Prices puller won't try to download product prices."},
        {false, false, false, "Cannot fill price game pieces without the store locale."},
        {false, true, true, "Error filling QOV price game pieces: no locale store"},
    };
    PairedPricingService pricing;
    for (const Row& row : rows) {
        service_library::LogCapture log(6);
        m_services.onlineState.offline = row.offline;
        if (!row.withLocale || row.localeFails) {
            m_services.services.setStoreLocale(fundamentals::nullOpt, row.localeFails);
        }
        RecordingLocalSourceListener listener;
        GamePiecesCollection collection = localSourceRequest(m_factory, {"qov_1", "steam_4"}, {"price"});
        PricesPuller(m_abort, m_services.environment).getDataFor(collection, listener);
        EXPECT_FALSE(listener.wasFilled("price", "qov_1")) << row.logged;
        // A release of another platform has no store price: an empty value, also offline.
        EXPECT_TRUE(listener.wasFilled("price", "steam_4")) << row.logged;
        EXPECT_TRUE(log.contains(row.logged)) << row.logged;
    }
    EXPECT_TRUE(pricing.personalized().empty());
    EXPECT_TRUE(pricing.lowest().empty());
}

TEST_F(StorePullersTest, AFailingPairEndsTheWalkAndLeavesTheRestUnfilled)
{
    PairedPricingService pricing;
    pricing.failingIds = "3,4,5,6,7";
    service_library::LogCapture log(6);
    GamePiecesCollection collection = localSourceRequest(m_factory, numberedOwnKeys(12), {"price"});
    PricesPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);

    EXPECT_TRUE(log.contains("Error filling QOV price game pieces: "));
    for (const auto& key : {"qov_1", "qov_10", "qov_11", "qov_12", "qov_2"}) {
        EXPECT_TRUE(m_listener.wasFilled("price", key)) << key;
    }
    for (const auto& key : {"qov_3", "qov_4", "qov_5", "qov_6", "qov_7", "qov_8", "qov_9"}) {
        EXPECT_FALSE(m_listener.wasFilled("price", key)) << key;
    }
    EXPECT_EQ(m_listener.received.size(), 12U);
    // The third pair was never asked.
    for (const auto& call : pricing.personalized()) {
        EXPECT_NE(call.ids, "8,9");
    }
}

TEST_F(StorePullersTest, ReviewScoresAreAskedForOwnStoreReleasesOnly)
{
    const std::string path = "/v1/products/12/averageRating";
    test_support::backendStandIn().on(path, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(200, R"({"value":4.5})");
    });
    test_support::backendStandIn().on("/v1/products/13/averageRating", [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(500, "{}");
    });
    // Review scores are asked also while offline.
    m_services.onlineState.offline = true;
    service_library::LogCapture log(6);
    GamePiecesCollection collection = localSourceRequest(m_factory, {"qov_12", "qov_13", "steam_4"}, {"reviewScore"});
    ReviewPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);
    test_support::backendStandIn().off(path);
    test_support::backendStandIn().off("/v1/products/13/averageRating");

    EXPECT_TRUE(m_listener.wasFilled("reviewScore", "qov_12"));
    EXPECT_THAT(m_listener.valueText("reviewScore", "qov_12"), testing::HasSubstr("4.5"));
    EXPECT_FALSE(m_listener.wasFilled("reviewScore", "qov_13"));
    EXPECT_TRUE(log.contains("Failed to fill review score for 'qov_13': "));
    // Another platform's piece goes on untouched.
    EXPECT_FALSE(m_listener.wasFilled("reviewScore", "steam_4"));
    EXPECT_EQ(m_listener.valueText("reviewScore", "steam_4"), "");
    EXPECT_EQ(m_listener.processingDoneCalls, 1);
}

TEST_F(StorePullersTest, TheCatalogIsAskedInChunksOfTenToAHundredProducts)
{
    ListingCatalogService catalog;
    catalog.left = {"12"};
    GamePiecesCollection collection = catalogRequest(205);
    CatalogPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);

    EXPECT_EQ(catalog.calls(), (std::vector<std::size_t>{100, 100}));
    // Sorted as text, the last five keys are those of 95 to 99.
    for (const auto& key : numberedOwnKeys(5, 95)) {
        EXPECT_FALSE(m_listener.wasFilled("storeTags", key)) << key;
        EXPECT_FALSE(m_listener.wasFilled("reviewScore", key)) << key;
    }
    EXPECT_TRUE(m_listener.wasFilled("storeTags", "qov_1"));
    EXPECT_THAT(m_listener.valueText("storeTags", "qov_1"), testing::HasSubstr("RPG"));
    EXPECT_TRUE(m_listener.wasFilled("reviewScore", "qov_1"));
    EXPECT_THAT(m_listener.valueText("reviewScore", "qov_1"), testing::HasSubstr("4.2"));
    // The catalog's other pieces come along for the cache.
    EXPECT_TRUE(m_listener.wasFilled("storeProductState", "qov_1"));
    EXPECT_TRUE(m_listener.piece("storeProductState", "qov_1").isSynthesized());
    // Not listed: left for the product details.
    EXPECT_FALSE(m_listener.wasFilled("storeTags", "qov_12"));
    // Not catalog data, or not of the store: handed on at once.
    EXPECT_FALSE(m_listener.wasFilled("title", "qov_1"));
    EXPECT_FALSE(m_listener.wasFilled("storeTags", "steam_4"));
}

TEST_F(StorePullersTest, AFailedCatalogCallEndsTheWalkWithEveryPieceLeftReported)
{
    test_support::backendStandIn().on(storeCatalogPath, [](const test_support::RecordedRequest&) {
        return test_support::ScriptedResponse::json(403, "{}");
    });
    service_library::LogCapture log(6);
    GamePiecesCollection collection = catalogRequest(150);
    const std::size_t requested = collection.size();
    CatalogPuller(m_abort, m_services.environment).getDataFor(collection, m_listener);
    test_support::backendStandIn().off(storeCatalogPath);

    EXPECT_TRUE(log.contains("Failed to fill game pieces in the Catalog puller: "));
    EXPECT_EQ(test_support::backendStandIn().hits(storeCatalogPath), 1U) << "the second chunk is not asked";
    EXPECT_EQ(m_listener.received.size(), requested);
    for (const auto& [id, filled] : m_listener.filled) {
        EXPECT_FALSE(filled) << id;
    }
}

TEST_F(StorePullersTest, TheCatalogIsNotAskedForFewProductsInvalidationsOfflineOrWithoutLocale)
{
    struct Row {
        int products;
        data_pieces::DataPieceQuerySource source;
        bool offline;
        bool withLocale;
        std::string logged;
    };
    using Source = data_pieces::DataPieceQuerySource;
    const std::vector<Row> rows = {
        {9, Source::FrontendQuery, false, true, ""},
        {10, Source::CacheInvalidation, false, true, ""},
        {10, Source::FrontendQuery, true, true,
         "Client is offline. Catalog puller won't try to download product data."},
        {10, Source::FrontendQuery, false, false, "Cannot fill price game pieces without the store locale."},
    };
    ListingCatalogService catalog;
    for (const Row& row : rows) {
        service_library::LogCapture log(6);
        m_services.onlineState.offline = row.offline;
        if (!row.withLocale) {
            m_services.services.setStoreLocale(fundamentals::nullOpt);
        }
        RecordingLocalSourceListener listener;
        GamePiecesCollection collection = catalogRequest(row.products, row.source);
        const std::size_t requested = collection.size();
        CatalogPuller(m_abort, m_services.environment).getDataFor(collection, listener);
        EXPECT_EQ(listener.received.size(), requested) << row.products << row.logged;
        for (const auto& [id, filled] : listener.filled) {
            EXPECT_FALSE(filled) << id;
        }
        if (!row.logged.empty()) {
            EXPECT_TRUE(log.contains(row.logged)) << row.logged;
        }
    }
    EXPECT_TRUE(catalog.calls().empty());
}

}  // namespace
}  // namespace tolvan::user_library::internals
