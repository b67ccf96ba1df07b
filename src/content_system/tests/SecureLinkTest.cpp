/*
 * Runs the way to a CDN object against a local service and local CDNs: building the secure link
 * request, fetching and parsing its answer, choosing a CDN from the list, and building the
 * object's URL. SecureLinkFixture holds the CDN, the sender, the abort signal and the fetcher;
 * GenericHandlerFixture adds the handler that tries the CDNs of a list. A fetcher failure is
 * judged by its exception and by the requests the service saw, a handler failure mostly by its
 * message and the failure count kept for each CDN name. Faults are scripted before the request
 * starts.
 */
#include "content_system/DiffPatchRequests.h"
#include "content_system/ManifestRequests.h"
#include "content_system/ServerProblemError.h"
#include "content_system/internals/SecureUrlFetcher.h"
#include "content_system/internals/multi_cdn/GenericMultiCdnHandler.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "content_system/internals/token_generation/TokenGeneration.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/SynchronousRequest.h"
#include "service_library/LogCapture.h"
#include "service_library/Logger.h"
#include "test_support/LoggedLines.h"
#include "test_support/ManualClock.h"
#include "test_support/PeakMemory.h"

#include <Poco/JSON/Parser.h>

#include <gmock/gmock.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolvan::content_system::internals {
namespace {

using test_support::CdnFault;
using test_support::LocalCdn;
using test_support::ScriptedResponse;

class SecureLinkFixture : public testing::Test {
protected:
    http::HttpRequest productLinkRequest()
    {
        return multi_cdn::createGetSecureUrlRequestGen2(fundamentals::ProductId("1207"), "/");
    }

    // Returns "no error" when the fetch succeeds, so that a search for the expected text fails
    // instead of passing unseen.
    std::string fetchErrorText(std::uint8_t attempts)
    {
        http::HttpRequest request = productLinkRequest();
        try {
            fetcher.fetchNewSecureUrl(attempts, request);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }

    // The order matters: the sender is built from the CDN, and the fetcher from the sender and the
    // abort signal.
    LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    SecureUrlFetcher fetcher{sender, abort, fundamentals::PauseSignal::nonPauseable_};
};

TEST(SecureLinkRequestBuilders, PathsQueriesAndRequestProperties)
{
    const http::HttpRequest product = multi_cdn::createGetSecureUrlRequestGen2(fundamentals::ProductId("1207"), "/");
    EXPECT_EQ(product.path.toStdString(), "products/1207/secure_link");
    // The builders percent-encode the values themselves, so "/" is already "%2F" here; the test of
    // the service below shows that it is sent that way and not encoded twice.
    EXPECT_EQ(product.query, (http::QueryParameters{{"_version", "2"}, {"generation", "2"}, {"path", "%2F"}}));
    EXPECT_EQ(product.priority, http::HttpRequest::Priority::High);
    EXPECT_EQ(product.type(), http::HttpRequest::Type::Normal);
    EXPECT_EQ(product.authenticationMethod, http::HttpRequest::AuthenticationMethod::AuthorizationHeader);
    EXPECT_EQ(product.method, http::HttpMethod::Get);
    EXPECT_EQ(product.endpoint.scheme, http::Scheme::Https);
    EXPECT_EQ(product.timeout, std::chrono::seconds(10));
    // A redirect is an answer the fetcher has to see, since it reads a 302 as a refusal; followed,
    // it would be hidden.
    EXPECT_FALSE(product.followRedirects);

    const http::HttpRequest patches =
        multi_cdn::createGetSecureMultiCdnRequest(fundamentals::ProductId("5"), "/", "/patches/store");
    EXPECT_EQ(patches.query.find("root")->second, "%2Fpatches%2Fstore");
    // An empty root leaves the parameter out instead of sending it empty.
    EXPECT_EQ(multi_cdn::createGetSecureMultiCdnRequest(fundamentals::ProductId("5"), "/", "").query.count("root"), 0U);

    const http::HttpRequest depot = multi_cdn::createGetSecureUrlRequestGen1(fundamentals::ProductId("5"), 77);
    EXPECT_EQ(depot.query, (http::QueryParameters{{"_version", "2"}, {"path", "%2Fosx%2F77"}, {"type", "depot"}}));
    const http::HttpRequest redists = multi_cdn::createOpenLinkForDependencyRequestGen1("9", 3);
    EXPECT_EQ(redists.path.toStdString(), "open_link");
    // Unlike the other link paths here, the one for redists has no leading slash.
    EXPECT_EQ(redists.query,
              (http::QueryParameters{{"_version", "2"}, {"generation", "1"}, {"path", "redists%2F9%2F3"}}));
    const http::HttpRequest dependencies = multi_cdn::createOpenLinkForDependencyRequestGen2();
    EXPECT_EQ(dependencies.query.find("path")->second, "%2Fdependencies%2Fstore%2F");

    // Every answer of the content service read as JSON is bounded while it arrives.
    for (const http::HttpRequest& request :
         {product, patches, depot, redists, dependencies, diffPatchManifestRequest(fundamentals::ProductId("5"), 1, 2),
          diffPatchStatusRequest(fundamentals::QovGameReleaseKey("qov_5"), 1, 2)}) {
        EXPECT_EQ(request.maximumBodyBytes, manifestAnswerBound) << request.path.toStdString();
    }
}

TEST(SecureLinkUrlBuilders, HashPathsAndFirstGenerationKeys)
{
    // The hash path goes in before the last question mark, so the first one with a=1 stays in
    // front of it. The directories are the first two pairs of the hash: abcdef gives ab/cd/abcdef.
    EXPECT_EQ(multi_cdn::createUrlV2("https://c/x?a=1?b=2", "abcdef"), "https://c/x?a=1/ab/cd/abcdef?b=2");
    EXPECT_EQ(multi_cdn::createUrlV2("https://c/x", "abcdef"), "https://c/x/ab/cd/abcdef");
    // Three characters cannot give two pairs, so the hash is refused rather than cut short.
    EXPECT_THROW(multi_cdn::createUrlV2("https://c/x", "abc"), error_handling::TracedError);
    // Just the last segment of the path reaches the URL, and it is put before the query.
    EXPECT_EQ(multi_cdn::createUrlV1("https://c/x?t=1", "12/ignored/file.bin"), "https://c/x/file.bin?t=1");

    // Starts with a value of its own so that a call which leaves the product alone can be told
    // from one that clears it.
    fundamentals::ProductId product("kept");
    std::string path;
    // The first segment becomes the product and the last the path, both trimmed; the middle one is
    // dropped.
    multi_cdn::tokenizeV1Url(" 12 / mid / last ", product, path);
    EXPECT_EQ(product.str(), "12");
    EXPECT_EQ(path, "last");
    product = "kept";
    // Without a slash there is no product segment: the whole text is the path and the product
    // keeps its value.
    multi_cdn::tokenizeV1Url("single", product, path);
    EXPECT_EQ(product.str(), "kept");
    EXPECT_EQ(path, "single");
}

TEST_F(SecureLinkFixture, TheServiceSeesAnAuthenticatedRequestAndTheObjectComesBack)
{
    cdn.contentService().on("/products/1207/secure_link",
                            [](const auto&) { return ScriptedResponse::json(200, R"({"urls": []})"); });
    http::HttpRequest request = productLinkRequest();
    const Poco::JSON::Object::Ptr answer = fetcher.fetchNewSecureUrl(3, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->getArray("urls")->size(), 0U);
    const auto seen = cdn.contentService().requestsTo("/products/1207/secure_link");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].query, "_version=2&generation=2&path=%2F");
    EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + testing_support::cdnTestAccessToken);
}

// An answer of a gibibyte without a length: given up while it arrives, within a bound of memory
// (the sanitizer's build keeps freed buffers resident a while), and not asked again.
TEST_F(SecureLinkFixture, AnAnswerLongerThanAnyLinkIsRefusedWhileItArrives)
{
    cdn.contentService().on("/products/1207/secure_link", [](const auto&) {
        ScriptedResponse answer;
        answer.generatedBodySize = std::uint64_t{1024} * 1024 * 1024;
        // Chunked, so there is no announced length to check; the bound has to be applied to the
        // bytes as they come in.
        answer.generatedChunked = true;
        return answer;
    });
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    EXPECT_THAT(fetchErrorText(3), testing::HasSubstr("longer than"));
    // The limit is half of the answer's size, so a body kept whole would exceed it.
    EXPECT_LT(test_support::peakResidentGrowthSince(before), std::uint64_t{512} * 1024 * 1024);
    EXPECT_EQ(cdn.contentService().requestsTo("/products/1207/secure_link").size(), 1U);
}

TEST_F(SecureLinkFixture, NoContentAnswersCountAsTimeOuts)
{
    cdn.contentService().on("/products/1207/secure_link", [](const auto&) { return ScriptedResponse::text(204, ""); });
    service_library::LogCapture log;
    const std::string text = fetchErrorText(3);
    EXPECT_THAT(text, testing::HasSubstr("Access timed out for fetching secure url https://127.0.0.1"));
    EXPECT_EQ(cdn.contentService().hits("/products/1207/secure_link"), 3U);
    // Three requests but two such lines: the last attempt ends in the line about the exceeded
    // count instead.
    EXPECT_EQ(log.count("Timeout while trying to fetch secure URL"), 2U);
    EXPECT_TRUE(log.contains("Attempts remaining: 3."));
    EXPECT_TRUE(log.contains("Attempts remaining: 2."));
    EXPECT_TRUE(log.contains("Attempt count exceeded while trying to fetch secure url"));
}

// A secure link whose request the client's stop refuses is no failure of the service's: it is asked
// no more, an Info line says it is not fetched and no Error line is made.
TEST_F(SecureLinkFixture, ALinkTheStopRefusesIsNotAskedAgainWithoutAnError)
{
    cdn.contentService().on("/products/1207/secure_link",
                            [](const auto&) { return ScriptedResponse::json(200, R"({"urls": []})"); });
    // Aborted before the fetch, so the request does not leave the client and the service counts no
    // hit.
    sender.abortAllRequests();
    service_library::LogCapture log;
    // The exception text is the same as after real time-outs, so the log is what tells the two
    // apart.
    EXPECT_THAT(fetchErrorText(5), testing::HasSubstr("Access timed out for fetching secure url https://127.0.0.1"));
    EXPECT_TRUE(
        test_support::loggedAt(log, service_library::Logger::PriorityInformation, "The secure url https://127.0.0.1"));
    EXPECT_TRUE(log.contains(" is not fetched: the client stops (code <NULL>)."));
    EXPECT_EQ(log.count("Timeout while trying to fetch secure URL"), 0U);
    EXPECT_EQ(test_support::linesAt(log, service_library::Logger::PriorityError), std::vector<std::string>{});
    EXPECT_EQ(cdn.contentService().hits("/products/1207/secure_link"), 0U);
}

TEST_F(SecureLinkFixture, RefusalsAndBadAnswers)
{
    struct Case {
        ScriptedResponse answer;
        std::string message;
        bool notAuthorized;
    };
    ScriptedResponse found = ScriptedResponse::text(302, "");
    // Points back at the same service: if the redirect were followed, a second request would be
    // counted there.
    found.headers.emplace_back("Location", cdn.contentService().url("/elsewhere"));
    // A redirect and a 403 both mean no access. Text that is no JSON and JSON that is no object
    // both end as a failed parse.
    const std::vector<Case> cases = {
        {found, "Access forbidden for fetching secure link https://127.0.0.1", true},
        {ScriptedResponse::text(403, "no"), "Access forbidden for fetching secure link", true},
        {ScriptedResponse::json(200, "not json"), "Parsing secure link from URL https://127.0.0.1", false},
        {ScriptedResponse::json(200, "[1, 2]"), "Parsing secure link from URL", false},
        {ScriptedResponse::text(404, "gone"), "Failed fetching secure url https://127.0.0.1", false},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.message);
        cdn.contentService().clearRequests();
        cdn.contentService().on("/products/1207/secure_link", [&entry](const auto&) { return entry.answer; });
        http::HttpRequest request = productLinkRequest();
        try {
            fetcher.fetchNewSecureUrl(5, request);
            ADD_FAILURE() << "no error";
        } catch (const content_system_base::NotAuthorizedError& e) {
            EXPECT_TRUE(entry.notAuthorized);
            EXPECT_THAT(e.message(), testing::HasSubstr(entry.message));
        } catch (const ServerProblemError& e) {
            EXPECT_FALSE(entry.notAuthorized);
            EXPECT_THAT(e.message(), testing::HasSubstr(entry.message));
            EXPECT_EQ(e.httpStatus(), 200);
        }
        // Five attempts were allowed, yet each of these answers ends the fetch at the first; a 204
        // is asked again instead.
        EXPECT_EQ(cdn.contentService().requests().size(), 1U);
    }
}

TEST(SecureLinkExpiry, StatusesThatMeanTheLinkExpired)
{
    // Without a response nothing is known about the link, so it does not count as expired.
    EXPECT_FALSE(doesHttpResponseMeanExpiredSecureUrl(fundamentals::nullOpt));
    // The three redirects are treated like a 403, while a 404 does not make the link expired.
    for (const auto status : {http::HttpStatusCode::Forbidden, http::HttpStatusCode::Found,
                              http::HttpStatusCode::MovedPermanently, http::HttpStatusCode::TemporaryRedirect}) {
        EXPECT_TRUE(doesHttpResponseMeanExpiredSecureUrl(status));
    }
    EXPECT_FALSE(doesHttpResponseMeanExpiredSecureUrl(http::HttpStatusCode::NotFound));
}

TEST(SecureLinkCache, KeepsTheFirstEntryPerProductAndKind)
{
    SecureUrlCache cache;
    SecureUrlInfo first(fundamentals::ProductId("1"), false);
    first.first = "one";
    SecureUrlInfo second(fundamentals::ProductId("1"), false);
    second.first = "two";
    cache.addItem(first);
    // The key is the product and the flag, so this entry meets the first one and is dropped; the
    // one after it differs in the flag and is kept.
    cache.addItem(second);
    cache.addItem(SecureUrlInfo(fundamentals::ProductId("1"), true));
    EXPECT_EQ(cache.findBinaryFileInCache({fundamentals::ProductId("1"), false})->first, "one");
    EXPECT_EQ(cache.dumpContents(), "{ (1, one) ;  -> one; (1, )(dep) ;  -> ;  }");
    // The item given has no text in first, so the match goes by product and flag; the entry with
    // the other flag stays.
    cache.removeItem(SecureUrlInfo(fundamentals::ProductId("1"), false));
    EXPECT_FALSE(cache.findBinaryFileInCache({fundamentals::ProductId("1"), false}).hasValue());
    EXPECT_TRUE(cache.findBinaryFileInCache({fundamentals::ProductId("1"), true}).hasValue());
}

class GenericHandlerFixture : public SecureLinkFixture {
protected:
    multi_cdn::CdnList cdnList(std::size_t endpoint, std::uint32_t maxFails)
    {
        return cdnListAt("/manifests", {endpoint}, maxFails);
    }

    // The CDNs of the endpoints, each serving the root with the same priority.
    multi_cdn::CdnList cdnListAt(const std::string& root, std::initializer_list<std::size_t> endpoints,
                                 std::uint32_t maxFails)
    {
        std::vector<std::pair<const LocalCdn*, std::size_t>> of;
        for (const std::size_t endpoint : endpoints) {
            of.emplace_back(&cdn, endpoint);
        }
        return cdnListOf(root, of, maxFails);
    }

    // The same for endpoints of several local CDNs (of endpoint names of their own).
    static multi_cdn::CdnList cdnListOf(const std::string& root,
                                        const std::vector<std::pair<const LocalCdn*, std::size_t>>& endpoints,
                                        std::uint32_t maxFails)
    {
        std::string entries;
        for (const auto& [owner, endpoint] : endpoints) {
            entries += (entries.empty() ? "" : ", ") + owner->cdnEntryJson(endpoint, root, 1, maxFails);
        }
        const std::string answer = "{\"urls\": [" + entries + "]}";
        multi_cdn::CdnList cdns;
        // The list goes through the real parser, so its entries come out in the form an answer of
        // the service gives.
        multi_cdn::parseMultiCdnResponse(*Poco::JSON::Parser().parse(answer).extract<Poco::JSON::Object::Ptr>(), cdns,
                                         10, false);
        return cdns;
    }

    // Sets neither endpoint nor path: the handler takes both from the CDN it picks.
    http::HttpRequest objectRequest()
    {
        http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                                  http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Get;
        return request;
    }

    // Made anew for each test, so the failure counts start at zero. Its sender and abort signal
    // belong to the base class and exist before it.
    multi_cdn::GenericMultiCdnHandler handler{sender, abort, fundamentals::PauseSignal::nonPauseable_, 10, 10};
};

TEST_F(GenericHandlerFixture, AnAlwaysFailingCdnIsTriedMaxFailsPlusOneTimes)
{
    // Not a 5xx: the HTTP layer holds back a path that answered with a server error.
    for (int attempt = 1; attempt <= 4; ++attempt) {
        // A limit of 2 allows three tries; the fourth fault is scripted so that a try too many
        // would fail too and show in the count.
        cdn.scriptFault(0, "/manifests", "", attempt, CdnFault::Status403);
    }
    try {
        handler.makeRequest(objectRequest(), cdnList(0, 2), "Fetch Dependencies repository");
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "No CDNs left to choose for the request Fetch Dependencies repository");
    }
    EXPECT_EQ(cdn.served(0, "/manifests", ""), 3);
    EXPECT_EQ(handler.failureCount("cdn-a"), 3U);
}

// A server error holds the CDN's path back for half a minute or more: the request goes on with
// the next CDN at once, and fails at once when none is left; another fault is tried again.
TEST_F(GenericHandlerFixture, ACdnThatAnswersAServerErrorIsLeftForTheNextAtOnce)
{
    cdn.putObject("/manifests", "manifest bytes");
    // Just the first attempt on each CDN fails, so a second one would find the object; the error
    // and the counts of one prove that none was made, though the limit of 5 would allow it.
    cdn.scriptFault(0, "/manifests", "", 1, CdnFault::Status500);
    cdn.scriptFault(1, "/manifests", "", 1, CdnFault::Status500);
    try {
        handler.makeRequest(objectRequest(), cdnListAt("/manifests", {0, 1}, 5), "Fetch manifest");
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "No CDNs left to choose for the request Fetch manifest");
    }
    EXPECT_EQ(cdn.served(0, "/manifests", ""), 1);
    EXPECT_EQ(cdn.served(1, "/manifests", ""), 1);

    // A reset connection is no answer of the CDN: it stays in the list and answers next time (at a
    // path of its own, which the server errors above do not hold back).
    cdn.putObject("/reset", "reset bytes");
    cdn.scriptFault(0, "/reset", "", 1, CdnFault::ConnectionReset);
    EXPECT_EQ(handler.makeRequest(objectRequest(), cdnListAt("/reset", {0}, 5), "Fetch manifest").toStdString(),
              "reset bytes");
    EXPECT_EQ(cdn.served(0, "/reset", ""), 2);
}

// A short reset of the network refuses every connection for its moment: the request asks each CDN
// once, waits for the network and goes on with the first answer, counting nothing against a CDN.
TEST_F(GenericHandlerFixture, AShortResetOfTheNetworkIsWaitedOutWithoutCountingAgainstTheCdns)
{
    service_library::LogCapture log;
    LocalCdn::Options options;
    options.endpoints.resize(2);
    auto beforeReset = std::make_unique<LocalCdn>(options);
    // The list is built while the first CDN runs, because the URLs carry its ports; the ports are
    // then handed to the second CDN, so that the same list reaches it.
    const multi_cdn::CdnList cdns = cdnListOf("/manifests", {{beforeReset.get(), 0}, {beforeReset.get(), 1}}, 3);
    options.endpointPorts = {beforeReset->endpoint(0).port(), beforeReset->endpoint(1).port()};
    beforeReset->stop();

    // The flag is atomic since both threads use it while the fetch runs; body and error are read
    // after the join.
    std::atomic<bool> done = false;
    QByteArray body;
    std::string error;
    std::thread fetching([&] {
        // An exception that left the thread's function would end the whole process, so it is kept
        // as text.
        try {
            body = handler.makeRequest(objectRequest(), cdns, "Fetch selected manifest");
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when the request is done, when it waits for the network, or after 60 seconds, so that
    // the loop cannot run without end.
    while (!done && !log.contains("Waiting for the network") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The reset ends: the CDNs answer again on the same ports.
    LocalCdn afterReset(options);
    afterReset.putObject("/manifests", "manifest bytes");
    fetching.join();

    EXPECT_EQ(error, "");
    EXPECT_EQ(body.toStdString(), "manifest bytes");
    // A refused connection says nothing about a CDN, so neither count rises, though both CDNs were
    // tried.
    EXPECT_EQ(handler.failureCount("cdn-a"), 0U);
    EXPECT_EQ(handler.failureCount("cdn-b"), 0U);
    EXPECT_EQ(log.count("Waiting for the network"), 1U);
    EXPECT_EQ(afterReset.servedAnywhere("/manifests"), 1) << "the first answer ends the request";
}

// A CDN that never answers is no reason to fail while another CDN may serve, but the request
// does not wait for it without end: with no CDN left that answers, it fails within the wait's
// limit, and a CDN that answers errors leaves by its count of failures.
TEST_F(GenericHandlerFixture, CdnsThatNeverServeEndTheRequestWithinTheirBounds)
{
    LocalCdn::Options options;
    // The name differs from those of the other CDN's endpoints, because failures are counted by
    // name.
    options.endpoints = {{"cdn-gone", "127.0.0.5", false, false}};
    LocalCdn gone(options);
    gone.stop();
    // Applies to each request for the path, not to one attempt, so this CDN leaves the list by its
    // count.
    cdn.scriptFaultOfPathsEnding("/manifests", CdnFault::Status403);
    struct Row {
        std::vector<std::pair<const LocalCdn*, std::size_t>> cdns;
        std::string error;
        int errorAnswers;
    };
    // The first row has no CDN that answers. In the second the other CDN answers 403 three times,
    // the limit of 2 and one more, and leaves the list; the error is then that of the silent one.
    const std::vector<Row> rows = {
        {{{&gone, 0}}, "No CDN answered the request Fetch manifest for ", 0},
        {{{&gone, 0}, {&cdn, 0}}, "No CDN answered the request Fetch manifest for ", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cdns.size());
        // A handler for each row keeps the counts apart; the short times let the wait run out
        // within the test.
        multi_cdn::GenericMultiCdnHandler waiting{
            sender,
            abort,
            fundamentals::PauseSignal::nonPauseable_,
            10,
            10,
            {std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(500)}};
        // The CDN's counter runs on across the rows, so the difference is compared.
        const int answeredBefore = cdn.served(0, "/manifests", "");
        try {
            waiting.makeRequest(objectRequest(), cdnListOf("/manifests", row.cdns, 2), "Fetch manifest");
            ADD_FAILURE() << "no error";
        } catch (const ServerProblemError& e) {
            EXPECT_THAT(e.message(), testing::StartsWith(row.error));
        }
        EXPECT_EQ(cdn.served(0, "/manifests", "") - answeredBefore, row.errorAnswers);
        EXPECT_EQ(waiting.failureCount("cdn-gone"), 0U);
    }
}

// The client's stop aborts its requests: a request that waits for the network ends at once.
TEST_F(GenericHandlerFixture, TheClientsStopEndsTheWaitForTheNetwork)
{
    service_library::LogCapture log;
    LocalCdn::Options options;
    options.endpoints = {{"cdn-gone", "127.0.0.5", false, false}};
    LocalCdn gone(options);
    gone.stop();
    std::atomic<bool> done = false;
    std::string error;
    std::thread fetching([&] {
        try {
            handler.makeRequest(objectRequest(), cdnListOf("/manifests", {{&gone, 0}}, 3), "Fetch manifest");
        } catch (const ServerProblemError& e) {
            error = e.message();
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && !log.contains("Waiting for the network") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Sent once the log shows the wait, so that the stop meets a waiting request and not one that
    // has yet to start.
    sender.abortAllRequests();
    fetching.join();
    // A stop of the sender ends in an error, while the abort signal in a later test gives an empty
    // body.
    EXPECT_EQ(error, "The request Fetch manifest was not answered: the client's requests are aborted");
}

TEST_F(GenericHandlerFixture, ANotFoundOnceIsFollowedByTheObject)
{
    cdn.putObject("/manifests", "manifest bytes");
    cdn.scriptFault(1, "/manifests", "", 1, CdnFault::Status404);
    EXPECT_EQ(handler.makeRequest(objectRequest(), cdnList(1, 5), "Fetch manifest").toStdString(), "manifest bytes");
    EXPECT_EQ(cdn.served(1, "/manifests", ""), 2);
    // The success does not clear the count: the one 404 stays on record.
    EXPECT_EQ(handler.failureCount("cdn-b"), 1U);
}

TEST_F(GenericHandlerFixture, TheListComesFromTheSecureLinkAndEmptyListsAreRefused)
{
    cdn.putObject("/manifests", "listed");
    // The handler gets the request for the list and not the list itself, so the CDN it uses must
    // come from this answer.
    cdn.contentService().on("/open_link", [this](const auto&) {
        return ScriptedResponse::json(200, "{\"urls\": [" + cdn.cdnEntryJson(2, "/manifests", 1, 1) + "]}");
    });
    http::HttpRequest list = multi_cdn::createOpenLinkForDependencyRequestGen2();
    EXPECT_EQ(handler.makeRequest(list, objectRequest(), "Fetch Dependencies repository").toStdString(), "listed");
    // With no CDN to try, the request fails instead of giving an empty body, which is what an
    // abort gives.
    EXPECT_THROW(handler.makeRequest(objectRequest(), {}, "nothing"), ServerProblemError);

    // An object without urls fails as a parse error and does not pass for an empty list.
    cdn.contentService().on("/open_link", [](const auto&) { return ScriptedResponse::json(200, R"({"x": 1})"); });
    http::HttpRequest withoutUrls = multi_cdn::createOpenLinkForDependencyRequestGen2();
    try {
        handler.makeRequest(withoutUrls, objectRequest(), "d");
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "Parsing multi-CDN response failed.");
    }
}

TEST_F(GenericHandlerFixture, AnAbortDuringTheRequestGivesAnEmptyBody)
{
    cdn.putObject("/manifests", "never");
    // The stall keeps the request open, so the abort arrives while it is under way.
    cdn.scriptFault(0, "/manifests", "", 1, CdnFault::Stall);
    // Starts with a text of its own, so that the empty body below must have come from the handler.
    QByteArray body("not set");
    std::thread running([&] { body = handler.makeRequest(objectRequest(), cdnList(0, 5), "aborted"); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cdn.served(0, "/manifests", "") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    abort.signal(fundamentals::AbortReason::UserRequestedSuspend);
    running.join();
    // Released after the join, so that the held answer cannot reach the request.
    cdn.releaseStalls();
    EXPECT_TRUE(body.isEmpty());
}

TEST(LocalCdnSignedUrls, AcceptedUntilTheClockPassesTheExpiry)
{
    // One clock drives both the token's expiry and the CDN's check. It is declared before the CDN,
    // whose options refer to it, so it outlives the CDN.
    test_support::ManualSystemClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    LocalCdn::Options options;
    options.endpoints = {{"signed", "127.0.0.3", true, false}};
    options.now = [&clock] { return clock.now(); };
    LocalCdn cdn(options);
    testing_support::CdnTestSender sender(cdn);
    const std::string hash = "0123456789abcdef";
    // The directories 01 and 23 are the first two pairs of the hash, the same that createUrlV2
    // puts into the URL.
    cdn.putObject("/content-system/v2/store/1207/01/23/" + hash, "signed object");

    multi_cdn::CdnList cdns;
    multi_cdn::parseMultiCdnResponse(
        *Poco::JSON::Parser()
             .parse("{\"urls\": [" + cdn.cdnEntryJson(0, "/content-system/v2/store/1207", 1, 3) + "]}")
             .extract<Poco::JSON::Object::Ptr>(),
        cdns, 10, true);
    ASSERT_EQ(cdns.size(), 1U);
    const auto token = token_generation::makeToken(fundamentals::ProductId("1207"), hash, *cdns[0], clock);
    ASSERT_TRUE(token.hasValue());
    std::string url = cdns[0]->url;
    // The token's values go into the URL first; the path from the hash is added afterwards, ahead
    // of a query.
    multi_cdn::replaceCdnTokens(token->params(), url, false);
    url = multi_cdn::createUrlV2(url, hash);

    // Asks for the same URL each time, so the clock alone decides the answer.
    const auto fetch = [&]() { return testing_support::fetchOnce(sender, url, http::HttpRequest::Type::Normal); };
    EXPECT_EQ(fetch(), std::make_pair(200, std::string("signed object")));
    clock.advance(std::chrono::seconds(900));
    // Still accepted at 900 seconds and refused at 901, so the last second counts as valid.
    EXPECT_EQ(fetch().first, 200);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fetch().first, 403);
}

}  // namespace
}  // namespace tolvan::content_system::internals
