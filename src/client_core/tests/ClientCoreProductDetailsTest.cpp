/*
 * Drives the product-details operations against a test database and canned HTTP answers. A test
 * first puts records in the cache or prepares an answer, then calls the operation and pumps until
 * the callback or the listener has been served. What came out is then checked against the
 * delivered title, the number of requests made, the cache and the log. The preparation has to come
 * before the call, because the operation reads both the cache and the answer while it runs.
 */
#include "client_core/tests/ClientCoreOperationsFixture.h"

#include "fundamentals/ProductType.h"
#include "service_library/LogCapture.h"
#include "website_data_legacy/ProductDetailsStorage.h"

#include <Poco/Data/SQLite/Utility.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace TolvanClient::core_operations_test {
namespace {

using tolvan::website_data_legacy::ProductDetails;

class ClientCoreProductDetailsTest : public CoreOperationsTest {
protected:
    // Asks for the details and pumps until the operation is over; the callback's calls are kept.
    void retrieve(const std::string& id, const std::string& requester = "req")
    {
        // The callback writes into the fixture, so the pumping below has to finish before a test
        // looks at the answers.
        operations->retrieveProductDetails(ProductId(id), requester,
                                           [this](OptionalDetails details) { answers.push_back(std::move(details)); });
        // A failed ASSERT leaves only this helper: the test is marked as failed but its body runs
        // on, hence the size checks before an answer is indexed.
        ASSERT_TRUE(pumpUntilIdle());
    }

    bool cached(const std::string& id)
    {
        refreshDatabase();
        // The lookup takes the client's language as well as the id, the same pair the pushed
        // records below are built with.
        return tolvan::website_data_legacy::hasProductDetails(session(), ProductId(id), clientLanguage());
    }

    // SQLite counts the rows inserted, updated or deleted through this connection since it was
    // opened. Equal values before and after a call therefore mean that no row was written through
    // it.
    int totalChanges() { return sqlite3_total_changes(Poco::Data::SQLite::Utility::dbHandle(session())); }

    using OptionalDetails = ClientCoreProductOperations::OptionalDetails;
    // Holds one element per callback. An empty element means "called without details", while an
    // empty vector means "not called at all"; the tests rely on that difference.
    std::vector<OptionalDetails> answers;
};

TEST_F(ClientCoreProductDetailsTest, CachedDetailsAreServedWithoutARequestOrAWrite)
{
    storeCachedDetails("1207", "Foo");
    // The prepared answer has another title than the cached record, so "Foo" can only have come
    // from the cache.
    answerDetails("1207", 200, storeAnswer("1207", "Other"));
    const int changes = totalChanges();
    retrieve("1207");
    ASSERT_EQ(answers.size(), 1U);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->title, tolvan::fundamentals::Optional<std::string>("Foo"));
    EXPECT_EQ(detailsRequests("1207"), 0U);
    EXPECT_EQ(totalChanges(), changes);
}

TEST_F(ClientCoreProductDetailsTest, AFetchedGameIsStoredInTheRequestersSessionAndServedFromTheCacheAfterwards)
{
    answerDetails("1207", 200, storeAnswer("1207", "Foo"));
    tolvan::service_library::LogCapture capture;
    retrieve("1207");
    ASSERT_EQ(answers.size(), 1U);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->title, tolvan::fundamentals::Optional<std::string>("Foo"));
    EXPECT_EQ(detailsRequests("1207"), 1U);
    EXPECT_TRUE(cached("1207"));
    // The guard's name begins with the requester passed by retrieve(), "req".
    EXPECT_TRUE(capture.contains("Locking non-entity write statement guard for 'req store'."));

    retrieve("1207");
    ASSERT_EQ(answers.size(), 2U);
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(answers[1]->title, tolvan::fundamentals::Optional<std::string>("Foo"));
    EXPECT_EQ(detailsRequests("1207"), 1U) << "the second answer came from the cache";
}

TEST_F(ClientCoreProductDetailsTest, OnlyGamesAreCachedAndAFailedFetchGivesNothing)
{
    struct Row {
        std::string id;
        int status;
        std::string type;
        // Whether the callback receives details; it is called once in either case.
        bool answered;
    };
    const std::vector<Row> rows = {
        {"1300", 200, "dlc", true},
        {"1301", 200, "pack", true},
        {"1302", 404, "game", false},
    };
    for (const Row& row : rows) {
        // Answers pile up in the fixture, so without this the size check would fail from the
        // second row on.
        answers.clear();
        answerDetails(row.id, row.status, storeAnswer(row.id, "Title " + row.id, row.type));
        retrieve(row.id);
        ASSERT_EQ(answers.size(), 1U) << row.id;
        // For "1300" the status 200 gives details although a dlc is not cached; for "1302" the 404
        // gives a callback with an empty optional.
        EXPECT_EQ(static_cast<bool>(answers[0]), row.answered) << row.id;
        EXPECT_FALSE(cached(row.id)) << row.id;
        retrieve(row.id);
        EXPECT_EQ(detailsRequests(row.id), 2U) << row.id << ": what is not cached is fetched again";
    }
}

TEST_F(ClientCoreProductDetailsTest, AStoreThatStaysLockedFailsTheRetrievalWithoutACallback)
{
    answerDetails("1", 200, storeAnswer("1", "One"));
    // The reader has to stay open across the whole retrieval; it is rolled back only once the
    // checks are done.
    const auto reader = readerBlockingCommits();
    tolvan::service_library::LogCapture capture;
    retrieve("1");
    // A failed store differs from a failed fetch: the 404 above still calls back with nothing,
    // whereas here no call arrives and the log line is the only trace.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(capture.count("Unexpected error occurred while fetching ProductDetails for req (1): "), 1U);
    reader->rollback();
}

TEST_F(ClientCoreProductDetailsTest, TheInstalledListHoldsTheCachedDetailsInOrderAndWarnsOfTheOthers)
{
    storeInstalled("1");
    storeInstalled("2");
    storeInstalled("3");
    storeCachedDetails("1", "One");
    storeCachedDetails("3", "Three");
    tolvan::service_library::LogCapture capture;
    const auto list = operations->installedProductDetailsList();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].productId, ProductId("1"));
    EXPECT_EQ(list[1].productId, ProductId("3"));
    EXPECT_EQ(capture.count("No product details for installed product '2'!"), 1U);
    // The list is built from the cache alone: product 2 is left out with a warning, not fetched.
    EXPECT_EQ(detailsRequests("2"), 0U);
}

TEST_F(ClientCoreProductDetailsTest, PushedDetailsAreStoredForGamesAndOtherwiseReplacedByTheCachedRecord)
{
    struct Row {
        std::string id;
        bool cachedBefore;
        bool empty;
        tolvan::fundamentals::ProductType type;
        std::string deliveredTitle;
        bool cachedAfter;
    };
    // Row 14 pushes a titled pack over a cached record, and "Cached" is delivered and kept. Row 15
    // pushes the same without a record, so "Pushed" is delivered but not stored.
    const std::vector<Row> rows = {
        {"11", false, false, tolvan::fundamentals::ProductType::Game, "Pushed", true},
        {"12", true, true, tolvan::fundamentals::ProductType::Game, "Cached", true},
        {"13", false, true, tolvan::fundamentals::ProductType::Game, "", false},
        {"14", true, false, tolvan::fundamentals::ProductType::Pack, "Cached", true},
        {"15", false, false, tolvan::fundamentals::ProductType::Pack, "Pushed", false},
    };
    for (const Row& row : rows) {
        if (row.cachedBefore) {
            storeCachedDetails(row.id, "Cached");
        }
        ProductDetails pushed(ProductId(row.id), clientLanguage(), std::chrono::system_clock::now());
        pushed.productType = row.type;
        if (!row.empty) {
            pushed.title = std::string("Pushed");
        }
        // Cleared before the push, since the wait below ends at the first recorded call and an old
        // one would end it at once.
        listener.calls.clear();
        operations->handleProductDetailsUpdate(pushed);
        ASSERT_TRUE(pumpUntil([&] { return !listener.calls.empty(); }));
        EXPECT_EQ(listener.calls, std::vector<std::string>{"detailsFetched:" + row.id + ":false"});
        ASSERT_TRUE(listener.lastDetails);
        // An absent title reads as "", which is what row 13 expects: an empty push with no record
        // to replace it.
        EXPECT_EQ(listener.lastDetails->title.valueOr(""), row.deliveredTitle) << row.id;
        EXPECT_EQ(cached(row.id), row.cachedAfter) << row.id;
    }
}

}  // namespace
}  // namespace TolvanClient::core_operations_test
