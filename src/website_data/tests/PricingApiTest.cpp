#include "website_data/PricingApi.h"
#include "website_data/ReviewApi.h"

#include "fundamentals/AbortSignal.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::website_data {
namespace {

using fundamentals::GameReleaseKey;
using fundamentals::Optional;
using fundamentals::QovGameReleaseKey;

constexpr const char* personalizedPath = "/v1/products/personalized_prices";
constexpr const char* lowestPath = "/v1/products/lowest_price_before_discount";

// Keys carry the Qov platform, so id 1207 appears as 'qov_1207' in error messages but as plain
// 1207 in request paths and queries.
QovGameReleaseKey pricedKey(const std::string& id)
{
    return QovGameReleaseKey(GameReleaseKey(fundamentals::known_platform::Qov, id));
}

// Counting starts at 1, so 3 keys are 1201, 1202 and 1203, and a count of 0 gives the empty list
// needed by the refusal test.
std::vector<QovGameReleaseKey> pricedKeys(std::size_t count)
{
    std::vector<QovGameReleaseKey> keys;
    for (std::size_t index = 1; index <= count; ++index) {
        keys.push_back(pricedKey(std::to_string(1200 + index)));
    }
    return keys;
}

const StoreLocale pricedLocale{CountryCode("DE"), CurrencyCode("EUR")};

class PricingApiTest : public testing::Test {
protected:
    PricingApiTest() { test_support::backendStandIn().clearRequests(); }
    ~PricingApiTest() override
    {
        test_support::backendStandIn().off(personalizedPath);
        test_support::backendStandIn().off(lowestPath);
        // The rating tests register a path of their own below this prefix, which the two calls
        // above do not cover.
        test_support::backendStandIn().offPrefix("/v1/products/");
    }

    void answer(const std::string& path, int status, const std::string& body)
    {
        // Captured by value, as the handler outlives this call. Loops over rows call answer()
        // again for the same path and rely on the newest answer being used.
        test_support::backendStandIn().on(path, [status, body](const test_support::RecordedRequest&) {
            return test_support::ScriptedResponse::json(status, body);
        });
    }

    test_support::StandInETagStorage m_etags;
    test_support::SignedInStandInClient m_client{12};
    fundamentals::AbortSignal m_abort;
    // Both API objects are built from m_client and m_abort and so must be declared after them.
    PricingApi m_pricing{m_client.sender(), m_abort};
    ReviewApi m_reviews{m_client.sender(), m_abort};
};

TEST_F(PricingApiTest, RefusedCallsSendNothing)
{
    struct Row {
        std::size_t keys;
        StoreLocale locale;
        std::string personalized;
        std::string lowest;
    };
    // From 1 to 5 keys are allowed. In the third row both codes are empty and the country is the
    // one reported, so it is checked before the currency. The last row uses 5 keys, the largest
    // valid count, so that only the currency can be at fault.
    const std::vector<Row> rows = {
        {0, pricedLocale, "Cannot fetch personalized prices for 0 products.",
         "Cannot fetch lowest prices for 0 products."},
        {6, pricedLocale, "Cannot fetch personalized prices for more than 5 products.",
         "Cannot fetch lowest prices for more than 5 products."},
        {1, StoreLocale{CountryCode(""), CurrencyCode("")}, "Cannot fetch personalized prices with no country code.",
         "Cannot fetch lowest prices with no country code."},
        {5, StoreLocale{CountryCode("DE"), CurrencyCode("")}, "Cannot fetch personalized prices with no currency code.",
         "Cannot fetch lowest prices with no currency code."},
    };
    for (const Row& row : rows) {
        EXPECT_THAT(
            test_support::errorMessageOf([&] { m_pricing.personalizedPrices(pricedKeys(row.keys), row.locale); }),
            testing::StartsWith(row.personalized));
        EXPECT_THAT(test_support::errorMessageOf([&] { m_pricing.lowestPrices(pricedKeys(row.keys), row.locale); }),
                    testing::StartsWith(row.lowest));
    }
    // All eight calls were refused before a request was made.
    EXPECT_TRUE(test_support::backendStandIn().requests().empty());
}

TEST_F(PricingApiTest, PersonalizedPricesAreAskedWithTheTokenAndKeepTheFirstEntryOfAProduct)
{
    // Product 1201 appears twice, and the first entry with 10 wins over 99. Product 77 was not
    // requested and is kept as well.
    answer(personalizedPath, 200,
           R"({"prices":[{"productId":"1201","final":10},{"productId":"1201","final":99},)"
           R"({"productId":"77","final":5}]})");
    const auto prices = m_pricing.personalizedPrices(pricedKeys(5), pricedLocale);
    ASSERT_EQ(prices.size(), 2U);
    // The value is the whole entry, including its id. The members come out in alphabetical order,
    // not in the order they were received.
    EXPECT_EQ(prices.at(pricedKey("1201")).stringify(), R"({"final":10,"productId":"1201"})");
    EXPECT_EQ(prices.at(pricedKey("77")).stringify(), R"({"final":5,"productId":"77"})");

    const auto sent = test_support::backendStandIn().requestsTo(personalizedPath);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "GET");
    // The ids form one parameter separated by plain commas, not one parameter per id.
    EXPECT_EQ(sent[0].query, "countryCode=DE&currencyCode=EUR&productIds=1201,1202,1203,1204,1205");
    EXPECT_EQ(sent[0].header("Authorization"),
              std::string("Bearer ") + test_support::SignedInStandInClient::accessToken);
    EXPECT_EQ(sent[0].header("Accept"), "application/json");

    // Built directly to look at cache use, timeout and priority. A single key must give its id
    // without any comma.
    const http::HttpRequest one = internals::personalizedPricesRequest({pricedKey("1207")}, pricedLocale);
    EXPECT_EQ(one.query.find("productIds")->second, "1207");
    EXPECT_TRUE(one.useETagCache);
    EXPECT_EQ(one.timeout, std::chrono::seconds(10));
    EXPECT_EQ(one.priority, http::HttpRequest::Priority::Medium);
}

TEST_F(PricingApiTest, LowestPricesHoldEveryRequestedKeyAndCarryNoToken)
{
    // The answer has a number for 1201, nothing for 1202 and null for 1203.
    answer(lowestPath, 200, R"({"lowestPrice":{"1201":1999,"1203":null}})");
    const auto prices = m_pricing.lowestPrices(pricedKeys(3), pricedLocale);
    // The result has an entry for each requested key, so a caller can use at() with them. A
    // product that is absent and one with null both have an empty price.
    ASSERT_EQ(prices.size(), 3U);
    EXPECT_EQ(prices.at(pricedKey("1201")), Optional<std::uint64_t>(1999));
    EXPECT_FALSE(prices.at(pricedKey("1202")).hasValue());
    EXPECT_FALSE(prices.at(pricedKey("1203")).hasValue());
    const auto sent = test_support::backendStandIn().requestsTo(lowestPath);
    ASSERT_EQ(sent.size(), 1U);
    // This request goes out without the token, although the same signed-in sender is used as for
    // personalized prices.
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
}

TEST_F(PricingApiTest, UnreadableAnswersThrowTheFetcherError)
{
    struct Row {
        std::string path;
        int status;
        std::string body;
        std::string message;
    };
    // A price given as text is an error, although null is accepted as "no price". "[1]" is valid
    // JSON but not an object, so it gets the parsing message instead of the format message. The
    // refused request is reported with its path.
    const std::vector<Row> rows = {
        {lowestPath, 200, R"({"prices":[]})", "Unexpected format of lowest prices response"},
        {lowestPath, 200, R"({"lowestPrice":{"1201":"cheap"}})", "Unexpected format of lowest prices response"},
        {personalizedPath, 200, R"({"prices":[{"final":1}]})", "Unexpected format of personalized prices response"},
        {personalizedPath, 200, R"({"prices":[7]})", "Unexpected format of personalized prices response"},
        {personalizedPath, 200, "[1]", "Failed to parse personalized prices response as JSON object: '[1]'"},
        {lowestPath, 403, "{}", "Failed performing request '/v1/products/lowest_price_before_discount'"},
    };
    for (const Row& row : rows) {
        answer(row.path, row.status, row.body);
        const std::string message = test_support::errorMessageOf([&] {
            if (row.path == lowestPath) {
                m_pricing.lowestPrices(pricedKeys(1), pricedLocale);
            } else {
                m_pricing.personalizedPrices(pricedKeys(1), pricedLocale);
            }
        });
        EXPECT_THAT(message, testing::HasSubstr(row.message)) << row.body;
    }
}

TEST_F(PricingApiTest, BothCallsRunAtOnceOnOneObject)
{
    std::mutex mutex;
    std::condition_variable arrived;
    int inFlight = 0;
    // Each answer is held back until both requests are at the stand-in, so the two calls overlap.
    const auto holdUntilBoth = [&mutex, &arrived, &inFlight](std::string body) {
        // The counter and its lock are shared by reference between both handlers, while each
        // handler has a copy of its own body.
        return [&mutex, &arrived, &inFlight, body](const test_support::RecordedRequest&) {
            std::unique_lock lock(mutex);
            ++inFlight;
            arrived.notify_all();
            // The first handler sleeps here with the mutex released, which lets the second one in
            // to raise the count to 2. The condition is already true for the second, so it does
            // not wait. If PricingApi ran its calls one after the other, the first answer would be
            // held back waiting for a request that cannot start.
            arrived.wait(lock, [&inFlight] { return inFlight >= 2; });
            return test_support::ScriptedResponse::json(200, body);
        };
    };
    test_support::backendStandIn().on(personalizedPath, holdUntilBoth(R"({"prices":[{"productId":"1201"}]})"));
    test_support::backendStandIn().on(lowestPath, holdUntilBoth(R"({"lowestPrice":{"1201":5}})"));

    QovReleaseMap<Optional<std::uint64_t>> lowest;
    std::thread other([this, &lowest] { lowest = m_pricing.lowestPrices(pricedKeys(2), pricedLocale); });
    const auto personalized = m_pricing.personalizedPrices(pricedKeys(2), pricedLocale);
    // The other thread writes lowest, so it may be read only after this join.
    other.join();
    EXPECT_EQ(personalized.size(), 1U);
    // Two keys were requested and only 1201 has a price, yet both are in the map. The personalized
    // result holds just the one entry that was answered.
    ASSERT_EQ(lowest.size(), 2U);
    EXPECT_EQ(lowest.at(pricedKey("1201")), Optional<std::uint64_t>(5));
    // The count is never lowered, so 2 also means that neither call sent a second request.
    EXPECT_EQ(inFlight, 2);
}

TEST_F(PricingApiTest, AverageRatingReadsOnlyPositiveValuesOfA200)
{
    const std::string path = "/v1/products/1207/averageRating";
    struct Row {
        int status;
        std::string body;
        Optional<double> rating;
        std::string error;
    };
    // An empty error marks a row that must return normally. Zero and negative values then mean "no
    // rating". Status 204 is a failure here even though it is a success code in HTTP, and its
    // message ends after the colon because the body is empty.
    const std::vector<Row> rows = {
        {200, R"({"value":3.7})", 3.7, ""},
        {200, R"({"value":0.0})", fundamentals::nullOpt, ""},
        {200, R"({"value":-1})", fundamentals::nullOpt, ""},
        {204, "", fundamentals::nullOpt, "Fetching average rating for game 'qov_1207' failed with code '204': "},
        {404, "gone", fundamentals::nullOpt,
         "Fetching average rating for game 'qov_1207' failed with code '404': gone"},
        {200, "nonsense", fundamentals::nullOpt, "Failed to deserialize average rating response: 'nonsense'."},
        {200, R"({"value":"high"})", fundamentals::nullOpt, "value"},
    };
    for (const Row& row : rows) {
        answer(path, row.status, row.body);
        if (row.error.empty()) {
            const auto rating = m_reviews.averageRating(pricedKey("1207"));
            EXPECT_EQ(rating.hasValue(), row.rating.hasValue()) << row.body;
            // Guards the dereference: if only one side has a value, the check above has already
            // recorded the failure.
            if (rating.hasValue() && row.rating.hasValue()) {
                EXPECT_DOUBLE_EQ(rating->value, *row.rating);
            }
        } else {
            EXPECT_THAT(test_support::errorMessageOf([&] { m_reviews.averageRating(pricedKey("1207")); }),
                        testing::HasSubstr(row.error))
                << row.status;
        }
    }
    const auto sent = test_support::backendStandIn().requestsTo(path);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].header("Authorization"),
              std::string("Bearer ") + test_support::SignedInStandInClient::accessToken);
}

TEST_F(PricingApiTest, TheRatingFailureIsTheFetcherError)
{
    answer("/v1/products/1207/averageRating", 204, "");
    try {
        m_reviews.averageRating(pricedKey("1207"));
        // Without this line, a call that returns normally would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "no error";
    } catch (const http::ResponseFetcherError& error) {
        EXPECT_THAT(error.what(),
                    testing::HasSubstr("Fetching average rating for game 'qov_1207' failed with code '204': "));
    }
}

}  // namespace
}  // namespace tolvan::website_data
