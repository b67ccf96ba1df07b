/*
 * Exercises the download of product details against a scripted backend and the test's main
 * database. The first tests call the single download directly and check the requests it sends, the
 * errors it raises and the bound on an answer's size; the later ones use the fixture's helper for
 * the bulk operation, which serves stored records, asks the store for the others and stores what
 * it gets. Outcomes are read from the returned records, the recorded requests, the captured log
 * lines and the rows left in the database. The scripted backend is shared, so its recorded
 * requests are cleared before a test starts.
 */
#include "website_data_legacy/ProductDetailsDownload.h"
#include "website_data_legacy/ProductDetailsStorage.h"
#include "website_data_legacy/tests/ProductDetailsTestSupport.h"

#include "error_handling/TracedError.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "http/HttpStatusCode.h"
#include "http/SynchronousRequest.h"
#include "preferences/ConfigurationProvider.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/BackendRoutes.h"
#include "test_support/BackendStandIn.h"
#include "test_support/ErrorMessageOf.h"
#include "test_support/LoggedLines.h"
#include "test_support/MainDatabaseTest.h"
#include "test_support/PeakMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvan::website_data_legacy {
namespace {

using fundamentals::ProductId;
using fundamentals::language::Language;
using test_support::BackendRoutes;
using testing_support::fullProductDetails;
using testing_support::loggedAt;

// Shows up on the wire twice, as "locale=en-US" in the query and as "qov_language=en-US" in the
// Cookie header.
const Language downloadEnglish("en-US");

class ProductDetailsDownloadTest : public test_support::MainDatabaseTest {
protected:
    // Without this, requests of an earlier test would count in checks such as the two hits or the
    // zero total hits below.
    ProductDetailsDownloadTest() { test_support::backendStandIn().clearRequests(); }

    // Runs the bulk operation signed in. The ids go in as a set, so a duplicate would be asked for
    // once; the tests rely on getting one record per id, in the order of the ids, even where the
    // download fails.
    std::deque<ProductDetails> many(const std::set<std::string>& ids, bool allowLimitedDetails = false)
    {
        std::set<ProductId> products;
        for (const std::string& id : ids) {
            products.emplace(id);
        }
        // The test's own transaction ends first, so that the operation's units of work see the
        // stored rows and the test sees theirs afterwards.
        reopenDatabase();
        auto result =
            getManyProductDetails(signedIn.sender(), abort, products, downloadEnglish, allowLimitedDetails, "op");
        reopenDatabase();
        return result;
    }

    // The id goes into the SQL unquoted, so it must be numeric. Row id and storing time are
    // selected too, so that comparing two results also reveals a row that was replaced by one with
    // the same title, links and images.
    std::vector<std::string> storedRows(const std::string& productId)
    {
        return rows("SELECT id, stored_at, title, links, images FROM LimitedDetails WHERE productId = " + productId);
    }

    // Members are destroyed in reverse order, so the routes are in place before the clients are
    // built and outlast them.
    BackendRoutes routes{test_support::backendStandIn()};
    test_support::SignedInStandInClient signedIn;
    test_support::StandInClient signedOut;
    fundamentals::AbortSignal abort;
};

TEST_F(ProductDetailsDownloadTest, TheStoreAndCatalogueRequestsAndTheirFailures)
{
    // The sender and the kind of details vary separately: signedInSender picks the client,
    // fullDetails picks the store's address or the catalogue's. The remaining members are what the
    // recorded request must show.
    struct Row {
        const char* name;
        bool signedInSender;
        bool fullDetails;
        std::string route;
        std::string path;
        std::string query;
        bool authorization;
    };
    const std::vector<Row> table = {
        {"store, signed in", true, true, "productDetails", "/products/3",
         "expand=downloads,expanded_dlcs,related_products,changelog&locale=en-US", true},
        {"store, signed out", false, true, "productDetails", "/products/3",
         "expand=downloads,expanded_dlcs,related_products,changelog&locale=en-US", false},
        {"catalogue, signed in", true, false, "catalogueGame", "/v1/games/3", "locale=en-US", false},
    };
    for (const Row& row : table) {
        // The two store rows share one route, so this count separates the requests of the current
        // row from those made before it.
        const std::size_t earlier = routes.requestsOf(row.route).size();
        http::AuthenticatedRequestSender& sender = row.signedInSender ? signedIn.sender() : signedOut.sender();
        EXPECT_EQ(downloadProductDetails(sender, abort, ProductId("3"), downloadEnglish, row.fullDetails),
                  BackendRoutes::productBody(row.route, "3"))
            << row.name;

        // From here the same path answers 404, after the first request of the row has shown that a
        // good answer's body is returned unchanged.
        routes.answerPath(row.route, row.path, 404, "{}");
        service_library::LogCapture capture;
        const std::string message = "Failed getting product details for product '3', error code '404'";
        // The error keeps the store's status: whoever asked tells a refusal from no answer.
        EXPECT_EQ(test_support::errorMessageOf([&] {
                      (void)downloadProductDetails(sender, abort, ProductId("3"), downloadEnglish, row.fullDetails);
                  }),
                  message + " (HTTP 404 - Not Found)")
            << row.name;
        // Asks a second time, because the helper above yields only the text and the status has to
        // be read from the typed error.
        try {
            (void)downloadProductDetails(sender, abort, ProductId("3"), downloadEnglish, row.fullDetails);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const http::synchronous_request::UnexpectedHttpStatus& error) {
            EXPECT_EQ(error.status(), fundamentals::Optional<http::HttpStatusCode>(http::HttpStatusCode::NotFound))
                << row.name;
        }
        EXPECT_TRUE(loggedAt(capture, 4, message)) << row.name;

        const auto sent = routes.requestsOf(row.route);
        // One answered request plus two refused ones make three; a retry of either 404 would raise
        // the count.
        ASSERT_EQ(sent.size(), earlier + 3) << row.name << ": a 404 is an answer, not retried";
        for (std::size_t index = earlier; index < sent.size(); ++index) {
            const test_support::RecordedRequest& request = sent[index];
            EXPECT_EQ(request.method, "GET") << row.name;
            EXPECT_EQ(request.path, row.path) << row.name;
            EXPECT_EQ(request.query, row.query) << row.name;
            EXPECT_EQ(request.header("Cookie"), "qov_language=en-US") << row.name;
            // The header needs both a signed-in sender and a request that wants it: the signed-out
            // store row and the signed-in catalogue row each lack one of the two.
            EXPECT_EQ(request.header("Authorization").has_value(), row.authorization) << row.name;
            if (row.authorization) {
                EXPECT_EQ(request.header("Authorization"),
                          std::string("Bearer ") + test_support::SignedInStandInClient::accessToken);
            }
        }
        // The next row may use the same path and expects the normal body first, so the 404 must be
        // gone by then.
        routes.restore();
    }

    // Builds the request without sending it, since priority, timeout and the use of the ETag cache
    // can't be read from what the backend records.
    const http::HttpRequest store = createDownloadProductDetailsRequest(ProductId("3"), downloadEnglish, true);
    EXPECT_EQ(store.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(store.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(store.timeout, std::chrono::seconds(20));
    EXPECT_TRUE(store.useETagCache);
    EXPECT_EQ(store.headers.count("Cookie"), 1U);
    // Leaving out the last argument gives the catalogue request, so full details have to be asked
    // for explicitly.
    const http::HttpRequest catalogue = createDownloadProductDetailsRequest(ProductId("3"), Language("de-DE"));
    EXPECT_EQ(catalogue.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
    EXPECT_EQ(catalogue.path.toStdString(), "v1/games/3");
}

// Details that never end (or announce gigabytes) are refused at the bound of an answer, naming the
// product and the bound, within a bounded peak of resident memory.
TEST_F(ProductDetailsDownloadTest, AnEndlessAnswerIsRefusedAtItsBound)
{
    // A chunked body has no length in advance, so the bound can only be noticed while reading; the
    // other run covers a body that isn't chunked.
    for (const bool chunked : {true, false}) {
        test_support::backendStandIn().on("/products/3", [chunked](const test_support::RecordedRequest&) {
            test_support::ScriptedResponse answer;
            // 16 GiB, 512 times the bound of 32 MiB. The first factor is 64 bits wide, so the
            // product is computed in 64 bits; in a 32-bit int it would overflow.
            answer.generatedBodySize = std::uint64_t{16} * 1024 * 1024 * 1024;
            answer.generatedChunked = chunked;
            return answer;
        });
        // A peak only rises, so it is reset before the starting value is taken; otherwise an
        // earlier, higher peak could hide the growth of this download.
        test_support::resetPeakResidentBytes();
        const std::uint64_t before = test_support::peakResidentBytes();
        const std::string message = test_support::errorMessageOf(
            [&] { (void)downloadProductDetails(signedIn.sender(), abort, ProductId("3"), downloadEnglish, true); });
        const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
        // The handler sits on the shared backend, so it is removed before the next run and before
        // other tests ask for product 3.
        test_support::backendStandIn().off("/products/3");
        EXPECT_NE(message.find("The product details of product 3 from "), std::string::npos) << message;
        EXPECT_NE(message.find(" was refused while it arrived: its body is longer than its bound of 33554432 bytes."),
                  std::string::npos)
            << message;
        // The limit of 512 MiB is 16 times the bound, which leaves room for buffers and copies,
        // yet is a 32nd of the body, so holding the whole answer would fail here.
        EXPECT_LT(growth, std::uint64_t{512} * 1024 * 1024) << "the peak of resident memory grew by " << growth;
    }
}

TEST_F(ProductDetailsDownloadTest, CachedRecordsServeFirstAndAFailedDownloadNeverErasesACachedOne)
{
    session() << fullProductDetails("1", testing_support::noonAndAlmostAMinute());
    // The three ids now cover three cases: 1 is stored with its sections, 2 is downloaded and 3 is
    // refused.
    routes.answerPath("productDetails", "/products/3", 404, "{}");
    service_library::LogCapture capture;
    const auto result = many({"1", "2", "3"});
    EXPECT_EQ(routes.hits("productDetails"), 2U);
    EXPECT_TRUE(routes.requestsOf("productDetails").front().header("Authorization").has_value());
    // An assertion that ends the test, because the lines below index into the result.
    ASSERT_EQ(result.size(), 3U);
    EXPECT_EQ(result[0].productId, ProductId("1"));
    EXPECT_EQ(result[0].downloads, fundamentals::Optional<std::string>(R"({"installers":[]})"));
    EXPECT_EQ(result[1].productId, ProductId("2"));
    EXPECT_EQ(result[1].title, fundamentals::Optional<std::string>("Product 2"));
    EXPECT_EQ(result[2].productId, ProductId("3"));
    // The failed product still takes its place in the result, with its id but no details.
    EXPECT_TRUE(result[2].empty());
    // The total includes the empty record of product 3; only product 2 counts as new, as 1 came
    // from the database.
    EXPECT_TRUE(loggedAt(capture, 6, "getManyProductDetails return 3 results (1 new)"));
    EXPECT_TRUE(loggedAt(capture, 3, "Failed fetching product details for product 3: "));
    EXPECT_TRUE(storedRows("3").empty());
    EXPECT_EQ(storedRows("2").size(), 1U);
    EXPECT_EQ(storedProductDetails(session(), ProductId("2"), downloadEnglish).downloads,
              fundamentals::Optional<std::string>(R"({"installers":[]})"));

    // A cached record without sections is asked for again; failing, it stays as it was.
    ProductDetails titleOnly(ProductId("3"), downloadEnglish, testing_support::noonAndAlmostAMinute());
    // Title and links alone don't count as extended properties, which is why this record doesn't
    // satisfy a request for full details.
    titleOnly.title = "Cached title";
    titleOnly.links = "{}";
    session() << titleOnly;
    reopenDatabase();
    const auto before = storedRows("3");
    ASSERT_EQ(before.size(), 1U);
    const auto again = many({"1", "3"});
    // Two earlier requests plus one for product 3; product 1 is still served from its row.
    EXPECT_EQ(routes.hits("productDetails"), 3U);
    ASSERT_EQ(again.size(), 2U);
    // The caller gets an empty record rather than the cached title, although the row itself
    // survives.
    EXPECT_TRUE(again[1].empty());
    EXPECT_EQ(storedRows("3"), before);
    EXPECT_TRUE(loggedAt(capture, 6, "getManyProductDetails return 2 results (0 new)"));

    // With limited details allowed, the cached title serves.
    const auto limited = many({"3"}, true);
    // Still three: allowing limited details turns the same row into a sufficient answer, so
    // nothing is requested.
    EXPECT_EQ(routes.hits("productDetails"), 3U);
    ASSERT_EQ(limited.size(), 1U);
    EXPECT_EQ(limited[0].title, fundamentals::Optional<std::string>("Cached title"));
}

// Details whose requests the client's stop refuses are no failure of the store's: Info lines say
// what is not fetched, no Error line is made and each product still gets its (empty) record.
TEST_F(ProductDetailsDownloadTest, DetailsTheStopRefusesAreNotFetchedWithoutAnError)
{
    // The stop comes before the operation starts, so both requests are refused within the client
    // and the backend counts no hit.
    signedIn.sender().abortAllRequests();
    service_library::LogCapture capture;
    const auto result = many({"2", "3"});
    ASSERT_EQ(result.size(), 2U);
    for (const auto& [index, id] : std::vector<std::pair<std::size_t, std::string>>{{0, "2"}, {1, "3"}}) {
        EXPECT_EQ(result[index].productId, ProductId(id));
        EXPECT_TRUE(result[index].empty()) << id;
        EXPECT_TRUE(loggedAt(capture, service_library::Logger::PriorityInformation,
                             "The product details of product " + id + " are not fetched: the client stops ("))
            << id;
    }
    // Compares the whole list, so an Error line with any wording fails the test.
    EXPECT_EQ(test_support::linesAt(capture, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(routes.hits("productDetails"), 0U);
    EXPECT_TRUE(storedRows("2").empty());
}

TEST_F(ProductDetailsDownloadTest, AnAnswerThatCannotBeFiledUnderItsProductIsNotStored)
{
    struct Row {
        const char* name;
        std::string body;
    };
    // The bodies fail at different points: a valid record of the wrong product, text that doesn't
    // parse, JSON that is no object, and an object that lacks a required section.
    const std::vector<Row> table = {
        {"another product's id", BackendRoutes::productBody("productDetails", "6")},
        {"no JSON", "{\"id\": 5,"},
        {"an array", "[]"},
        {"no images", R"({"id": 5, "game_type": "game", "title": "x", "links": {}})"},
    };
    for (const Row& row : table) {
        routes.answerPath("productDetails", "/products/5", 200, row.body);
        service_library::LogCapture capture;
        const auto result = many({"5"});
        ASSERT_EQ(result.size(), 1U) << row.name;
        EXPECT_EQ(result[0].productId, ProductId("5")) << row.name;
        EXPECT_TRUE(result[0].empty()) << row.name;
        EXPECT_TRUE(loggedAt(capture, 3, "Failed fetching product details for product 5: ")) << row.name;
        EXPECT_TRUE(loggedAt(capture, 6, "getManyProductDetails return 1 results (0 new)")) << row.name;
        // Counts all rows rather than those of product 5, so that the first body can't end up
        // filed under product 6 either.
        EXPECT_EQ(rows("SELECT COUNT(*) FROM LimitedDetails"), std::vector<std::string>{"0"}) << row.name;
        EXPECT_EQ(rows("SELECT COUNT(*) FROM Products"), std::vector<std::string>{"0"}) << row.name;
    }
    // Repeats the case of the wrong id to check a further log line, which the loop doesn't ask of
    // the other bodies.
    routes.answerPath("productDetails", "/products/5", 200, BackendRoutes::productBody("productDetails", "6"));
    service_library::LogCapture capture;
    (void)many({"5"});
    EXPECT_TRUE(capture.contains("Failed to deserialize product details"));
}

TEST_F(ProductDetailsDownloadTest, AnEmptySetAndADlcAnswerWriteNothing)
{
    service_library::LogCapture capture;
    EXPECT_TRUE(many({}).empty());
    EXPECT_TRUE(loggedAt(capture, 6, "getManyProductDetails return 0 results (0 new)"));
    // With no ids, no backend route is touched, yet the summary line is still logged.
    EXPECT_EQ(routes.totalHits(), 0U);

    routes.answerPath("productDetails", "/products/1300", 200,
                      R"({"id": 1300, "game_type": "dlc", "title": "Soundtrack", "links": {}, "images": {}})");
    // A DLC answer is parsed and handed to the caller but not stored, so it counts as a result and
    // not as a new one.
    const auto result = many({"1300"});
    ASSERT_EQ(result.size(), 1U);
    EXPECT_EQ(result[0].productType, fundamentals::ProductType::Dlc);
    EXPECT_TRUE(loggedAt(capture, 4, "Skipped serializing product details of '1300' because its type is: 'dlc'."));
    EXPECT_TRUE(loggedAt(capture, 6, "getManyProductDetails return 1 results (0 new)"));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM LimitedDetails"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace tolvan::website_data_legacy
