#include "website_data/CatalogApi.h"

#include "fundamentals/AbortSignal.h"
#include "service_library/LogCapture.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;

constexpr const char* catalogPath = "/v1/catalog";

// Ids count up from 1000, so a count of 10 gives 1000 to 1009. Tests rely on this to know which
// ids were requested.
std::set<ProductId> catalogProducts(std::size_t count)
{
    std::set<ProductId> products;
    for (std::size_t index = 0; index < count; ++index) {
        products.insert(ProductId(std::to_string(1000 + index)));
    }
    return products;
}

const StoreLocale catalogLocale{CountryCode("PL"), CurrencyCode("PLN")};

Language catalogLanguage()
{
    // The dereference relies on "en-US" being a known code, since tryFromCode returns a result
    // that can be empty.
    return *Language::tryFromCode("en-US");
}

class CatalogApiTest : public testing::Test {
protected:
    CatalogApiTest() { test_support::backendStandIn().clearRequests(); }
    ~CatalogApiTest() override { test_support::backendStandIn().off(catalogPath); }

    // The first page (no "page" in the query) and the numbered ones answer their own bodies.
    void answerPages(const std::vector<std::string>& pages, int lastStatus = 200)
    {
        // Pages and status are copied into the handler, which is still called after this method
        // has returned.
        test_support::backendStandIn().on(
            catalogPath, [pages, lastStatus](const test_support::RecordedRequest& request) {
                std::size_t index = 0;
                const auto at = request.query.find("page=");
                if (at != std::string::npos) {
                    // The 5 is the length of "page=". stoul stops at the first character that is
                    // not a digit, so parameters after the number do no harm.
                    index = std::stoul(request.query.substr(at + 5));
                }
                // Only the last scripted page gets lastStatus: with two pages and 403, index 0
                // answers 200 and index 1 answers 403.
                const int status = index + 1 == pages.size() ? lastStatus : 200;
                // A request past the scripted pages still gets 200 and an empty object, so it
                // shows up as an extra request rather than as a failure here.
                return test_support::ScriptedResponse::json(status, index < pages.size() ? pages[index] : "{}");
            });
    }

    test_support::StandInETagStorage m_etags;
    test_support::SignedInStandInClient m_client{12};
    fundamentals::AbortSignal m_abort;
    // Has to stay below m_client and m_abort, because members are initialized in order of
    // declaration and this one is built from both.
    CatalogApi m_catalog{m_client.sender(), m_abort};
};

// Both bounds are inclusive: 9 and 101 are refused before anything is sent, while 10 and 100 go
// through.
TEST_F(CatalogApiTest, CountsOutsideTheBoundsSendNothing)
{
    EXPECT_THAT(test_support::errorMessageOf(
                    [this] { m_catalog.catalog(catalogProducts(9), catalogLocale, catalogLanguage()); }),
                testing::StartsWith("Cannot request catalog data for 9 product(s): the minimum is 10"));
    EXPECT_THAT(test_support::errorMessageOf(
                    [this] { m_catalog.catalog(catalogProducts(101), catalogLocale, catalogLanguage()); }),
                testing::StartsWith("Cannot request catalog data for 101 product(s): the maximum is 100"));
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
    answerPages({R"({"products":[]})"});
    EXPECT_TRUE(m_catalog.catalog(catalogProducts(10), catalogLocale, catalogLanguage()).empty());
    EXPECT_TRUE(m_catalog.catalog(catalogProducts(100), catalogLocale, catalogLanguage()).empty());
    // The scripted answer has no "pages" member, which counts as a single page, so two accepted
    // calls make two requests.
    EXPECT_EQ(test_support::backendStandIn().hits(catalogPath), 2U);
}

TEST_F(CatalogApiTest, PagesAreAskedByNumberAndTheFirstListingOfAProductWins)
{
    // The first answer announces 3 pages, and numbering starts at zero with the number left out:
    // the requests carry no page, then page=1, then page=2. Product 1000 is listed again on the
    // second page with a rating of 10, which must not replace its 45.
    answerPages({
        R"({"pages":3,"products":[{"id":"1000","reviewsRating":45,"productState":"preorder",)"
        R"("userPreferredLanguage":{"code":"de-DE","inAudio":false},"coverHorizontal":"https://cover",)"
        R"("operatingSystems":["windows","osx","linux","beos"],"screenshots":["https://s1","https://s2"],)"
        R"("tags":[{"slug":"rpg","name":"RPG"},{"slug":"broken"}],"features":[{"slug":"coop","name":"Co-op"}]}]})",
        R"({"products":[{"id":"1001","reviewsRating":0,"userPreferredLanguage":{"code":"fr-FR"}},)"
        R"({"id":"1000","reviewsRating":10}]})",
        R"({"products":[{"id":"5","productState":"sold-out","userPreferredLanguage":{"code":"qq"}}]})",
    });
    service_library::LogCapture log;
    const auto listings = m_catalog.catalog(catalogProducts(10), catalogLocale, catalogLanguage());
    const auto sent = test_support::backendStandIn().requestsTo(catalogPath);
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0].query.find("page="), std::string::npos);
    EXPECT_THAT(sent[1].query, testing::HasSubstr("page=1"));
    EXPECT_THAT(sent[2].query, testing::HasSubstr("page=2"));
    EXPECT_EQ(sent[0].header("Authorization"),
              std::string("Bearer ") + test_support::SignedInStandInClient::accessToken);
    const http::HttpRequest request =
        http_request::catalogRequest(catalogProducts(10), catalogLocale, catalogLanguage(), fundamentals::nullOpt);
    // The ids are joined with commas after a single "in:" prefix.
    EXPECT_EQ(request.query.find("offerIds")->second, "in:1000,1001,1002,1003,1004,1005,1006,1007,1008,1009");
    EXPECT_EQ(request.query.find("countryCode")->second, "PL");
    EXPECT_EQ(request.query.find("currencyCode")->second, "PLN");
    EXPECT_EQ(request.query.find("locale")->second, "en-US");
    EXPECT_EQ(request.query.count("page"), 0U);
    EXPECT_TRUE(request.useETagCache);

    ASSERT_EQ(listings.size(), 3U);
    const auto& [first, firstScore] = listings.at(ProductId("1000"));
    ASSERT_TRUE(firstScore.hasValue());
    // Ratings are divided by ten, so 45 becomes 4.5.
    EXPECT_DOUBLE_EQ(firstScore->value, 4.5);
    EXPECT_EQ(first.state, StoreProductState::Preorder);
    // "inAudio" is false here, which leaves text only. The listing of 1001 omits the member and
    // gets both audio and text.
    EXPECT_EQ(first.localizations.at(*Language::tryFromCode("de-DE")), std::set<std::string>{"text"});
    // Four systems are listed, and the unknown "beos" is dropped with a log line.
    EXPECT_EQ(first.supportedOperatingSystems.size(), 3U);
    EXPECT_EQ(first.media.screenshots, (std::vector<std::string>{"https://s1", "https://s2"}));
    EXPECT_EQ(first.horizontalCover, fundamentals::Optional<std::string>("https://cover"));
    // The tag without a name is left out and logged, and the listing itself survives.
    EXPECT_EQ(first.tags, (std::vector<ProductDetails::Tag>{{"rpg", "RPG"}}));
    EXPECT_EQ(first.features, (std::vector<ProductDetails::Feature>{{"coop", "Co-op"}}));
    EXPECT_EQ(first.links, ProductDetails::Links{});

    const auto& [second, secondScore] = listings.at(ProductId("1001"));
    ASSERT_TRUE(secondScore.hasValue());
    // A rating of zero is a real value, unlike the absent rating of product 5 below.
    EXPECT_DOUBLE_EQ(secondScore->value, 0.0);
    EXPECT_EQ(second.localizations.at(*Language::tryFromCode("fr-FR")), (std::set<std::string>{"audio", "text"}));
    EXPECT_EQ(second.state, StoreProductState::Default);

    // Product 5 is outside the requested 1000 to 1009 and is kept all the same, so callers may
    // find more keys than they asked for.
    const auto& [unasked, unaskedScore] = listings.at(ProductId("5"));
    EXPECT_FALSE(unaskedScore.hasValue());
    // The language code "qq" is not recognised and leaves no localization behind, without failing
    // the call.
    EXPECT_TRUE(unasked.localizations.empty());
    EXPECT_EQ(log.count("Unrecognized OS slug: 'beos'. Skipping."), 1U);
    EXPECT_EQ(log.count("Unrecognized product state: 'sold-out'. Setting to default."), 1U);
    EXPECT_EQ(log.count("Failed to deserialize item in 'tags' array: "), 1U);
    // Product 1001 has no state at all and falls back to the default silently; only the unknown
    // "sold-out" is logged.
    EXPECT_EQ(log.count("Unrecognized product state"), 1U);
}

TEST_F(CatalogApiTest, AFailedPageOrItemEndsTheWholeCall)
{
    struct Row {
        std::vector<std::string> pages;
        int lastStatus;
        std::size_t requests;
    };
    // The rows fail by a refused second page, a second page that is not JSON, an item without an
    // id, and a preferred language that is not an object. In the first two, the good first page is
    // not returned as a partial result.
    const std::vector<Row> rows = {
        {{R"({"pages":2,"products":[{"id":"1000"}]})", "{}"}, 403, 2},
        {{R"({"pages":2,"products":[{"id":"1000"}]})", "not json"}, 200, 2},
        {{R"({"products":[{"id":"1000"},{"reviewsRating":3}]})"}, 200, 1},
        {{R"({"products":[{"id":"1000","userPreferredLanguage":"de"}]})"}, 200, 1},
    };
    for (const Row& row : rows) {
        // Hits add up across rows, so they are reset before the next count.
        test_support::backendStandIn().clearRequests();
        answerPages(row.pages, row.lastStatus);
        bool fetcherError = false;
        try {
            static_cast<void>(m_catalog.catalog(catalogProducts(10), catalogLocale, catalogLanguage()));
        } catch (const http::ResponseFetcherError&) {
            fetcherError = true;
        }
        EXPECT_TRUE(fetcherError) << row.pages.back();
        EXPECT_EQ(test_support::backendStandIn().hits(catalogPath), row.requests) << row.pages.back();
    }
}

// The second item has the malformed language that ends the call in the test above. Here its id is
// already taken, so the item is passed over before that member is looked at.
TEST_F(CatalogApiTest, ALaterListingOfAProductIsNotRead)
{
    answerPages({R"({"products":[{"id":"1000","reviewsRating":20},{"id":"1000","userPreferredLanguage":"de"}]})"});
    const auto listings = m_catalog.catalog(catalogProducts(10), catalogLocale, catalogLanguage());
    ASSERT_EQ(listings.size(), 1U);
    ASSERT_TRUE(listings.at(ProductId("1000")).second.hasValue());
    EXPECT_DOUBLE_EQ(listings.at(ProductId("1000")).second->value, 2.0);
}

}  // namespace
}  // namespace tolvan::website_data
