#include "backend_apis/CachedItemsProviders.h"
#include "backend_apis/BackendEndpoint.h"
#include "backend_apis/PaginatedCachedItemsProvider.h"
#include "backend_apis/SingleItemCachedItemsProvider.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PauseSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/LogicErrorOf.h"

#include <gmock/gmock.h>

#include <atomic>
#include <map>
#include <memory>
#include <stdexcept>

namespace tolvan::backend_apis {
namespace {

using fundamentals::GameReleaseKey;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using IntProvider = PaginatedCachedItemsProvider<GameReleaseKey, int>;
using SingleIntProvider = SingleItemCachedItemsProvider<GameReleaseKey, int>;

constexpr const char* providerPagesPath = "/users/7/release_values";
constexpr const char* providerItemPathPrefix = "/release_values/";

// A paged collection of two pages; "steam_1" appears on both. A wrong ETag answers 304 from the
// second request on; with `failSecondPage` the second page answers 500.
void installProviderPages(bool failSecondPage)
{
    test_support::backendStandIn().on(providerPagesPath, [failSecondPage](const RecordedRequest& request) {
        if (request.query.find("page_token=second") != std::string::npos) {
            if (failSecondPage) {
                return ScriptedResponse::text(500, "second page broken");
            }
            return ScriptedResponse::json(200, R"({"items": [{"release_per_platform_id": "steam_1", "value": 99}, )"
                                               R"({"release_per_platform_id": "steam_3", "value": 3}]})");
        }
        if (request.header("If-None-Match") == "W/\"first\"") {
            return ScriptedResponse::text(304, "");
        }
        ScriptedResponse response =
            ScriptedResponse::json(200, R"({"items": [{"release_per_platform_id": "steam_1", "value": 1}, )"
                                        R"({"release_per_platform_id": "steam_2", "value": 2}], )"
                                        R"("next_page_token": "second"})");
        response.headers.emplace_back("ETag", "W/\"first\"");
        return response;
    });
}

http::HttpRequest providerRequest(const std::string& path)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = http_request::backendEndpoint(test_support::backendStandIn().host());
    request.path = QString::fromStdString(path);
    return request;
}

http::HttpRequest providerPageRequest(const fundamentals::Optional<std::string>& token)
{
    http::HttpRequest request = providerRequest(std::string(providerPagesPath).substr(1));
    request.useETagCache = true;
    if (token.hasValue()) {
        request.query.emplace("page_token", *token);
    }
    return request;
}

std::pair<GameReleaseKey, int> providerElement(const Poco::JSON::Object& element)
{
    return {GameReleaseKey(element.getValue<std::string>("release_per_platform_id")), element.getValue<int>("value")};
}

class CachedItemsProvidersTest : public testing::Test {
protected:
    CachedItemsProvidersTest()
    {
        test_support::backendStandIn().clearRequests();
        installProviderPages(false);
    }

    IntProvider provider(fundamentals::Optional<GameReleaseKey> singleGameKey = fundamentals::nullOpt)
    {
        return IntProvider("ReleaseValues", m_client->sender(), providerPageRequest, providerElement,
                           std::move(singleGameKey));
    }

    static std::size_t pageHits() { return test_support::backendStandIn().hits(providerPagesPath); }

    test_support::StandInETagStorage m_eTagStorage;
    std::unique_ptr<test_support::StandInClient> m_client = std::make_unique<test_support::StandInClient>(7, true);
    fundamentals::AbortSignal m_abort;
};

TEST_F(CachedItemsProvidersTest, TwoPagesFillTheCacheOnceAndTheFirstItemOfAKeyWins)
{
    IntProvider values = provider();
    std::vector<int> seen;
    values.invalidateCache(m_abort, [&seen](const int& value) { seen.push_back(value); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 99, 3}));
    const auto expected = IntProvider::Items{
        {GameReleaseKey("steam_1"), 1}, {GameReleaseKey("steam_2"), 2}, {GameReleaseKey("steam_3"), 3}};
    EXPECT_EQ(values.allKnownItems(m_abort), expected);
    EXPECT_EQ(pageHits(), 2U);

    // Every cached read is answered without a request.
    EXPECT_TRUE(values.hasItem(m_abort, GameReleaseKey("steam_2")));
    EXPECT_EQ(values.item(m_abort, GameReleaseKey("steam_3")), 3);
    EXPECT_THROW(values.item(m_abort, GameReleaseKey("steam_9")), std::out_of_range);
    int walked = 0;
    values.foreachItem(m_abort, CachedItemsPolicy::UseCache, [&walked](const int&) { ++walked; });
    EXPECT_EQ(walked, 3);
    EXPECT_EQ(pageHits(), 2U);

    // The second invalidation asks whether the first page changed.
    values.invalidate(m_abort);
    EXPECT_EQ(values.allKnownItems(m_abort), expected);
    const auto pages = test_support::backendStandIn().requestsTo(providerPagesPath);
    ASSERT_EQ(pages.size(), 4U);
    EXPECT_EQ(pages[0].header("If-None-Match").value_or(""), "");
    EXPECT_EQ(pages[2].header("If-None-Match"), "W/\"first\"");
}

TEST_F(CachedItemsProvidersTest, ASingleGameKeepsOnlyItsOwnRelease)
{
    IntProvider values = provider(GameReleaseKey("steam_2"));
    std::vector<int> seen;
    values.foreachItem(m_abort, CachedItemsPolicy::ForceRefresh, [&seen](const int& value) { seen.push_back(value); });
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(values.allKnownItems(m_abort), (IntProvider::Items{{GameReleaseKey("steam_2"), 2}}));
    values.foreachItem(m_abort, CachedItemsPolicy::ForceRefresh, [](const int&) {});
    EXPECT_EQ(pageHits(), 4U);
}

TEST_F(CachedItemsProvidersTest, NobodySignedInOrAFailedPageLeaveAnEmptyCacheWithoutMoreRequests)
{
    service_library::LogCapture log(8, {"Cache"});
    test_support::StandInClient signedOut;
    IntProvider anonymous("Anonymous", signedOut.sender(), providerPageRequest, providerElement, fundamentals::nullOpt);
    EXPECT_TRUE(anonymous.allKnownItems(m_abort).empty());
    EXPECT_TRUE(anonymous.allKnownItems(m_abort).empty());
    EXPECT_EQ(pageHits(), 0U);
    EXPECT_EQ(log.count("'Anonymous' drops backend request as there is no authenticated user."), 1U);

    installProviderPages(true);
    IntProvider values = provider();
    EXPECT_THROW(values.allKnownItems(m_abort), http::ResponseFetcherError);
    EXPECT_EQ(log.count("Exception in PaginatedCachedItemsProvider::invalidateCache: "), 1U);
    EXPECT_TRUE(log.contains("500"));
    EXPECT_EQ(pageHits(), 2U);
    EXPECT_TRUE(values.allKnownItems(m_abort).empty());
    EXPECT_EQ(pageHits(), 2U);
}

TEST_F(CachedItemsProvidersTest, AnAbortStopsAWalkOfTheCacheBeforeItsFirstItem)
{
    IntProvider values = provider();
    values.invalidate(m_abort);
    fundamentals::AbortSignal aborted;
    aborted.signal(fundamentals::AbortReason::ClientShutdown);
    int walked = 0;
    values.foreachItem(aborted, CachedItemsPolicy::UseCache, [&walked](const int&) { ++walked; });
    EXPECT_EQ(walked, 0);
}

TEST_F(CachedItemsProvidersTest, SingleItemsAreFetchedPerKeyAndKeptUntilInvalidated)
{
    // The handler outlives the test on the shared stand-in, so it owns what it reads.
    const auto answer = std::make_shared<std::atomic<int>>(5);
    test_support::backendStandIn().onPrefix(providerItemPathPrefix, [answer](const RecordedRequest&) {
        const int value = answer->load();
        return value < 0 ? ScriptedResponse::text(404, "") : ScriptedResponse::text(200, std::to_string(value));
    });
    SingleIntProvider items(
        "ReleaseValue", m_client->sender(),
        [](const GameReleaseKey& key) { return providerRequest("release_values/" + key.str()); },
        [](const fundamentals::AbortSignal&, const fundamentals::PauseSignal&,
           const http::HttpResponse& response) -> fundamentals::Optional<int> {
            if (!response.isSuccess()) {
                return fundamentals::nullOpt;
            }
            return std::stoi(response.content.toStdString());
        });
    const GameReleaseKey key("steam_4");
    const auto& unpaused = fundamentals::PauseSignal::nonPauseable_;
    EXPECT_FALSE(items.item(key).hasValue());
    EXPECT_EQ(items.item(key, m_abort, unpaused, CachedItemsPolicy::UseCache), 5);
    *answer = 6;
    EXPECT_EQ(items.item(key, m_abort, unpaused, CachedItemsPolicy::UseCache), 5);
    EXPECT_EQ(items.item(key, m_abort, unpaused, CachedItemsPolicy::ForceRefresh), 6);
    *answer = -1;
    EXPECT_EQ(items.item(key, m_abort, unpaused, CachedItemsPolicy::ForceRefresh), 6);
    EXPECT_EQ(test_support::backendStandIn().hits("/release_values/steam_4"), 3U);
    items.invalidate(key);
    EXPECT_THROW(items.item(key, m_abort, unpaused, CachedItemsPolicy::UseCache), std::out_of_range);
    items.cacheItem(key, 8);
    EXPECT_EQ(items.item(key), fundamentals::Optional<int>(8));
}

TEST_F(CachedItemsProvidersTest, TheRegistryKeepsTheFirstProviderAndChecksTypes)
{
    using Identifier = CachedItemsProviders::RequestIdentifier;
    CachedItemsProviders& registry = CachedItemsProviders::Instance();
    registry.removeAll();
    const auto make = [this] {
        return std::make_unique<IntProvider>("ReleaseValues", m_client->sender(), providerPageRequest, providerElement,
                                             fundamentals::nullOpt);
    };
    std::unique_ptr<BackendCachedItemsProviderBase> first = make();
    std::unique_ptr<BackendCachedItemsProviderBase> second = make();
    registry.initialize(Identifier::GameTimes, first);
    registry.initialize(Identifier::GameTimes, second);
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(registry.hasProvider(Identifier::GameTimes));
    EXPECT_EQ(registry.provider<IntProvider>(Identifier::GameTimes).name(), "ReleaseValues");
    EXPECT_THAT([&registry] { registry.provider<SingleIntProvider>(Identifier::GameTimes); },
                testing::ThrowsMessage<std::exception>(testing::HasSubstr("Failed to dynamic cast type '")));
    EXPECT_THROW(registry.provider<IntProvider>(Identifier::GameTouches), std::out_of_range);
    registry.remove(Identifier::GameTimes);
    EXPECT_FALSE(registry.hasProvider(Identifier::GameTimes));

    EXPECT_EQ(toString(Identifier::LibraryOwnedProducts), "LibraryOwnedProducts");
    EXPECT_EQ(test_support::logicErrorOf([] { toString(static_cast<Identifier>(7)); }),
              "Unrecognised conversion of the strong enumeration type CachedItemsProviders::RequestIdentifier(7) to "
              "its weak type mapping.");
}

}  // namespace
}  // namespace tolvan::backend_apis
