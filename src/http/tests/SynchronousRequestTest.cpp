#include "http/SynchronousRequest.h"
#include "http/ResponseFetcher.h"
#include "http/internals/ThreadedHttpClient.h"

#include "http/tests/HttpTestSupport.h"
#include "test_support/PlainAuthenticatedSender.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>

#include "fundamentals/Waiting.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

namespace tolvan::http {
namespace {

using namespace std::chrono_literals;
using synchronous_request::RequestState;
using synchronous_request::RetryPolicy;
using test_support::PlainAuthenticatedSender;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;

class SynchronousRequestFixture : public testing::Test {
protected:
    void SetUp() override { testing_support::trustStandIn(); }

    RequestSender& sender() { return client.selectSender(HttpRequest::Type::Normal); }

    test_support::HttpsStandIn standIn;
    // The last argument is the number of workers for normal requests: two here, so one held
    // request does not block the next.
    internals::ThreadedHttpClient client{fundamentals::stdChronoClock,
                                         std::string("TolvanTest/1.0"),
                                         0,
                                         fundamentals::nullOpt,
                                         fundamentals::PauseSignal::nonPauseable_,
                                         fundamentals::nullOpt,
                                         2};
    fundamentals::AbortSignal abort;
};

// FewAttempts would allow a retry, so the single hit shows that a 404 counts as a final answer.
// The status travels in the exception as an optional and is checked for a value before it is read.
TEST_F(SynchronousRequestFixture, ExpectingOkThrowsAtOnceForANotFound)
{
    standIn.on("/missing", [](const RecordedRequest&) { return ScriptedResponse::text(404, "no"); });
    HttpRequest request = testing_support::standInRequest(standIn, "missing");
    try {
        synchronous_request::makeRequestExpectHttpOk(sender(), request, RetryPolicy::FewAttempts, abort,
                                                     fundamentals::PauseSignal::nonPauseable_, "missing data");
        ADD_FAILURE() << "a 404 must throw";
    } catch (const synchronous_request::UnexpectedHttpStatus& error) {
        ASSERT_TRUE(error.status().hasValue());
        EXPECT_EQ(*error.status(), HttpStatusCode::NotFound);
        EXPECT_THAT(error.message(), testing::HasSubstr("(HTTP 404 - Not Found)"));
    }
    EXPECT_EQ(standIn.hits("/missing"), 1u);
}

// The first attempt runs into its 1 s time-out because its answer is delayed by 2.5 s; the second
// is answered at once. Both answers carry the same text, so it is the hit count of 2 that proves
// the retry. The request id names the call and not the attempt: it is the same before and after.
TEST_F(SynchronousRequestFixture, ATimedOutAttemptIsRetriedWithAFreshState)
{
    // Atomic because the handler counts on the server's side while the test thread reads the
    // value.
    std::atomic<int> hits{0};
    standIn.on("/flaky", [&hits](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(200, "second time lucky");
        if (++hits == 1) {
            response.delay = 2500ms;
        }
        return response;
    });
    HttpRequest request = testing_support::standInRequest(standIn, "flaky");
    request.timeout = 1s;
    const std::uint64_t id = request.requestId();
    HttpResponse response;
    EXPECT_EQ(synchronous_request::makeRequest(sender(), request, response, RetryPolicy::FewAttempts, abort,
                                               fundamentals::stdChronoClock),
              RequestState::Ready);
    EXPECT_EQ(response.content, "second time lucky");
    EXPECT_EQ(request.requestId(), id);
    EXPECT_EQ(hits.load(), 2);
}

// The time-out counts from the moment a worker starts the request, not from the call: a request
// that waits in the queue behind a held one for longer than its time-out still gets its answer
// from its first attempt.
TEST_F(SynchronousRequestFixture, TheTimeOutCountsFromTheStartNotFromTheQueue)
{
    // With a single worker the second request cannot start before the first one ends, which makes
    // the wait in the queue certain.
    internals::ThreadedHttpClient oneWorker{fundamentals::stdChronoClock,
                                            std::string("TolvanTest/1.0"),
                                            0,
                                            fundamentals::nullOpt,
                                            fundamentals::PauseSignal::nonPauseable_,
                                            fundamentals::nullOpt,
                                            1};
    RequestSender& queueing = oneWorker.selectSender(HttpRequest::Type::Normal);
    // The handler has to be copyable, so it holds a shared_future, whose copies all wait on this
    // one promise. Should the test leave early, the promise's destruction makes the future ready
    // as well and the handler goes on.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    standIn.on("/held", [released](const RecordedRequest&) {
        released.wait();
        return ScriptedResponse::text(200, "held");
    });
    standIn.on("/queued", [](const RecordedRequest&) { return ScriptedResponse::text(200, "queued"); });
    HttpRequest held = testing_support::standInRequest(standIn, "held");
    // Zero means no time-out, so the held request occupies the worker for as long as the test
    // wants.
    held.timeout = 0s;
    HttpResponse heldResponse;
    std::thread holder([&] {
        synchronous_request::makeRequest(queueing, held, heldResponse, RetryPolicy::OnlyOnce, abort,
                                         fundamentals::stdChronoClock);
    });
    // The held request must have reached the server before the other is sent. Otherwise the queued
    // one could get the worker first and would never wait.
    fundamentals::waitUntil([this] { return standIn.hits("/held") == 1; }, fundamentals::stdChronoClock, 1ms, 20s);
    HttpRequest queued = testing_support::standInRequest(standIn, "queued");
    queued.timeout = 1s;
    HttpResponse queuedResponse;
    // Written by the caller thread and read after its join, which orders the two accesses without
    // a lock.
    RequestState state = RequestState::New;
    // Set just before the call, so that the wait below is measured from the moment the call begins
    // and not from the start of the thread.
    std::atomic<bool> sent{false};
    std::thread caller([&] {
        sent = true;
        state = synchronous_request::makeRequest(queueing, queued, queuedResponse, RetryPolicy::OnlyOnce, abort,
                                                 fundamentals::stdChronoClock);
    });
    fundamentals::waitUntil([&sent] { return sent.load(); }, fundamentals::stdChronoClock, 1ms, 20s);
    // Longer than the queued request's time-out, counted from its call.
    const auto calledAt = std::chrono::steady_clock::now();
    // The wait is 500 ms longer than the time-out of 1 s. A time-out that ran from the call would
    // have expired by now, and OnlyOnce leaves no second attempt that could hide it.
    fundamentals::waitUntil([calledAt] { return std::chrono::steady_clock::now() - calledAt >= 1500ms; },
                            fundamentals::stdChronoClock, 10ms, 20s);
    // No hit yet proves that the request really spent this time in the queue.
    EXPECT_EQ(standIn.hits("/queued"), 0u);
    // The release has to come before the joins: the holder waits for this answer without a
    // time-out, and the caller waits for the worker the holder occupies.
    release.set_value();
    caller.join();
    holder.join();
    EXPECT_EQ(state, RequestState::Ready);
    EXPECT_EQ(queuedResponse.content, "queued");
    EXPECT_EQ(standIn.hits("/queued"), 1u);
    EXPECT_EQ(heldResponse.content, "held");
}

// The caller wakes on the report itself: every outcome comes back, and a row of them in a row
// (each waited for before the next is sent) never depends on a poll to notice it.
TEST_F(SynchronousRequestFixture, TheCallReturnsWithEveryOutcomeTheSenderReports)
{
    standIn.on("/fine", [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"ok":true})"); });
    // Not a server error: those hold the endpoint back for a while.
    standIn.on("/gone", [](const RecordedRequest&) { return ScriptedResponse::text(404, "gone"); });
    // One outcome to expect. A refused row changes nothing but the port, so the same path serves
    // for both an answer and a failed connection; its status is empty because no answer came.
    struct Row {
        std::string path;
        bool refused;
        RequestState state;
        fundamentals::Optional<HttpStatusCode> status;
        QByteArray body;
    };
    const std::vector<Row> rows = {
        {"fine", false, RequestState::Ready, HttpStatusCode::Ok, R"({"ok":true})"},
        {"gone", false, RequestState::Ready, HttpStatusCode::NotFound, "gone"},
        {"fine", true, RequestState::Failed, fundamentals::nullOpt, ""},
    };
    for (int round = 0; round < 5; ++round) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.path + (row.refused ? " refused" : ""));
            HttpRequest request = testing_support::standInRequest(standIn, row.path);
            if (row.refused) {
                request.endpoint.port = 1;
            }
            request.timeout = 30s;
            HttpResponse response;
            // Ready means that an HTTP answer came, whatever its status: the 404 row is Ready too,
            // and the caller has to look at statusCode. Failed is for the row without an answer.
            EXPECT_EQ(synchronous_request::makeRequest(sender(), request, response, RetryPolicy::FewAttempts, abort,
                                                       fundamentals::stdChronoClock),
                      row.state);
            EXPECT_EQ(response.statusCode, row.status);
            EXPECT_EQ(response.content, row.body);
        }
    }
    // Five rounds of three rows make fifteen calls, but only ten reach the server: the refused row
    // never arrives, and the 404 is not retried although the policy would allow it.
    EXPECT_EQ(standIn.hits("/fine"), 5u);
    EXPECT_EQ(standIn.hits("/gone"), 5u);
}

// A request sent ahead is the first attempt of the blocking request that takes it: the same
// answers as a request made on the spot, for every outcome, with no second request to the server;
// the taken request is the one the call reports. Taken once only: a second call sends its own.
TEST_F(SynchronousRequestFixture, ARequestSentAheadIsTheFirstAttemptOfTheCallThatTakesIt)
{
    standIn.on("/fine", [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"ok":true})"); });
    standIn.on("/gone", [](const RecordedRequest&) { return ScriptedResponse::text(404, "gone"); });
    struct Row {
        std::string path;
        bool refused;
    };
    const std::vector<Row> rows = {{"fine", false}, {"gone", false}, {"fine", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + (row.refused ? " refused" : ""));
        // Builds a new request at each call, with an id of its own; the id comparisons below rest
        // on that.
        const auto made = [&] {
            HttpRequest request = testing_support::standInRequest(standIn, row.path);
            if (row.refused) {
                request.endpoint.port = 1;
            }
            request.timeout = 30s;
            return request;
        };
        HttpRequest onTheSpot = made();
        HttpResponse expected;
        // The plain call sets the yardstick, so the row needs no expected values. It has to be
        // over before the hits are counted.
        const RequestState expectedState = synchronous_request::makeRequest(
            sender(), onTheSpot, expected, RetryPolicy::OnlyOnce, abort, fundamentals::stdChronoClock);
        // Hits add up over the rows. The first row takes "/fine" from 1 to 2 with the request sent
        // ahead and to 3 with the second call; the refused row then starts at 3 and stays there.
        const std::size_t hitsBefore = standIn.hits("/" + row.path);

        // The request goes out on construction, before any blocking call asks for it.
        synchronous_request::RequestSentAhead ahead(sender(), made(), fundamentals::stdChronoClock);
        const std::uint64_t aheadId = ahead.request().requestId();
        HttpRequest request = made();
        HttpResponse response;
        // The request passed in is replaced by the one sent ahead, as its id shows afterwards.
        // Under OnlyOnce the taken request uses up the one attempt, so a hit more than one would
        // mean that the call had sent its own as well.
        EXPECT_EQ(synchronous_request::makeRequest(ahead, sender(), request, response, RetryPolicy::OnlyOnce, abort,
                                                   fundamentals::stdChronoClock),
                  expectedState);
        EXPECT_TRUE(ahead.taken());
        EXPECT_EQ(request.requestId(), aheadId);
        EXPECT_EQ(response.statusCode, expected.statusCode);
        EXPECT_EQ(response.content, expected.content);
        EXPECT_EQ(standIn.hits("/" + row.path), hitsBefore + (row.refused ? 0u : 1u));

        HttpRequest again = made();
        HttpResponse againResponse;
        // The object is already taken, so this call sends its own request: the id differs, and a
        // row that reaches the server counts a second hit.
        EXPECT_EQ(synchronous_request::makeRequest(ahead, sender(), again, againResponse, RetryPolicy::OnlyOnce, abort,
                                                   fundamentals::stdChronoClock),
                  expectedState);
        EXPECT_NE(again.requestId(), aheadId);
        EXPECT_EQ(standIn.hits("/" + row.path), hitsBefore + (row.refused ? 0u : 2u));
    }
}

// A request sent ahead and never taken is aborted when it goes, even while the server holds it.
TEST_F(SynchronousRequestFixture, ARequestSentAheadAndNotTakenIsAborted)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    standIn.on("/held", [released](const RecordedRequest&) {
        released.wait();
        return ScriptedResponse::text(200, "unused");
    });
    HttpRequest request = testing_support::standInRequest(standIn, "held");
    request.timeout = 0s;
    // Declared outside the block and shared, so that the state can still be asked after the object
    // sent ahead is gone.
    std::shared_ptr<HttpRequest::ProcessingState> state;
    {
        // The block sets the lifetime under test: leaving it without a taking call is what aborts
        // the request.
        synchronous_request::RequestSentAhead ahead(sender(), request, fundamentals::stdChronoClock);
        state = ahead.request().currentState();
        // Waiting for the hit makes sure that the abort meets a request the server already holds,
        // not one still in the queue.
        fundamentals::waitUntil([this] { return standIn.hits("/held") == 1; }, fundamentals::stdChronoClock, 1ms, 20s);
        EXPECT_FALSE(state->isAborted());
    }
    EXPECT_TRUE(state->isAborted());
    release.set_value();
}

// A request that the server holds without a time-out is still ended by the abort signal, before
// any answer arrives.
TEST_F(SynchronousRequestFixture, AnAbortEndsARequestTheServerHolds)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    standIn.on("/held", [released](const RecordedRequest&) {
        released.wait();
        return ScriptedResponse::text(200, "too late");
    });
    HttpRequest request = testing_support::standInRequest(standIn, "held");
    request.timeout = 0s;
    HttpResponse response;
    RequestState state = RequestState::New;
    // The call blocks until the abort, so it needs its own thread while this one signals.
    std::thread caller([&] {
        state = synchronous_request::makeRequest(sender(), request, response, RetryPolicy::ManyAttempts, abort,
                                                 fundamentals::stdChronoClock);
    });
    bool held = true;
    // waitUntil throws when its 20 s run out. An exception that left the test here would destroy a
    // joinable thread and so end the process; the failure is noted instead, and the abort and the
    // join still happen.
    try {
        fundamentals::waitUntil([this] { return standIn.hits("/held") == 1; }, fundamentals::stdChronoClock, 1ms, 20s);
    } catch (const std::exception&) {
        held = false;
    }
    EXPECT_TRUE(held);
    abort.signal(fundamentals::AbortReason::ClientShutdown);
    // Joined before the release on purpose: the answer is still held, so the abort alone can have
    // ended the call. One hit under ManyAttempts shows that the abort also stops further attempts.
    caller.join();
    release.set_value();
    EXPECT_EQ(state, RequestState::Failed);
    EXPECT_FALSE(response.statusCode.hasValue());
    EXPECT_TRUE(response.content.isEmpty());
    EXPECT_EQ(standIn.hits("/held"), 1u);
}

// A caller without an abort signal of its own (a job's set-up) on a request the server holds: the
// client's abort of every request, as it stops, ends the call at once, without the time-out and
// without another attempt, for both forms of the call.
TEST_F(SynchronousRequestFixture, TheClientsAbortOfEveryRequestEndsACallWithoutAbortSignal)
{
    // A stalled answer never arrives, so no promise has to be released at the end.
    standIn.on("/held", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    const fundamentals::AbortSignal& never = fundamentals::AbortSignal::nonAbortable_;
    for (const bool expectingOk : {false, true}) {
        SCOPED_TRACE(expectingOk ? "expecting OK" : "any outcome");
        // Each round needs its own client, because a sender whose requests were all aborted
        // refuses new ones from then on.
        internals::ThreadedHttpClient own{fundamentals::stdChronoClock,
                                          std::string("TolvanTest/1.0"),
                                          0,
                                          fundamentals::nullOpt,
                                          fundamentals::PauseSignal::nonPauseable_,
                                          fundamentals::nullOpt,
                                          2};
        RequestSender& ownSender = own.selectSender(HttpRequest::Type::Normal);
        const std::size_t hitsBefore = standIn.hits("/held");
        HttpRequest request = testing_support::standInRequest(standIn, "held");
        // Well above the 20 s allowed below, so a call that ends within that limit was not ended
        // by its time-out.
        request.timeout = 100s;
        RequestState state = RequestState::New;
        // Starts with text, so an empty body afterwards proves that the call returned and assigned
        // its result. On this abort the expecting form gives back an empty body; it does not
        // throw.
        QByteArray body = "untouched";
        std::thread caller([&] {
            if (expectingOk) {
                body =
                    synchronous_request::makeRequestExpectHttpOk(ownSender, request, RetryPolicy::ManyAttempts, never,
                                                                 fundamentals::PauseSignal::nonPauseable_, "held data");
            } else {
                HttpResponse response;
                state = synchronous_request::makeRequest(ownSender, request, response, RetryPolicy::ManyAttempts, never,
                                                         fundamentals::stdChronoClock);
            }
        });
        fundamentals::waitUntil([&] { return standIn.hits("/held") == hitsBefore + 1; }, fundamentals::stdChronoClock,
                                1ms, 20s);
        const auto aborted = std::chrono::steady_clock::now();
        ownSender.abortAllRequests();
        caller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - aborted, 20s);
        if (expectingOk) {
            EXPECT_TRUE(body.isEmpty());
        } else {
            EXPECT_EQ(state, RequestState::Failed);
        }
        EXPECT_EQ(standIn.hits("/held"), hitsBefore + 1);
    }
}

TEST_F(SynchronousRequestFixture, TokenPagesEndOnEmptyItemsAndLoopsAreReportedOnce)
{
    auto transport = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    // The report sender is one instance for the whole process, so the recording transport is taken
    // out again at the end; later tests would otherwise report into it.
    problem_reports::ProblemReportSender::instance().setTransportForTesting(transport);
    standIn.on("/pages", [](const RecordedRequest& request) {
        if (request.query.empty()) {
            return ScriptedResponse::json(200, R"({"items":[{"n":1}],"next_page_token":"a+b/c=d"})");
        }
        // The token "a+b/c=d" has to come back percent-encoded: + as %2B, / as %2F and = as %3D.
        // Sent raw, it would miss this branch and get the empty page below, and item 2 would be
        // lost.
        if (request.query == "page_token=a%2Bb%2Fc%3Dd") {
            return ScriptedResponse::json(200, R"({"items":[{"n":2}],"next_page_token":"t3"})");
        }
        // The page is empty yet names a next token. The fetch ends on the missing items, so "t4"
        // is never asked for and the hits stop at 3.
        return ScriptedResponse::json(200, R"({"items":[],"next_page_token":"t4"})");
    });
    // The first page is p1 and leads to p2; the second is p2 and names p2 again. A next token
    // equal to the page's own is the loop: the second page's items are still read, then the fetch
    // stops after two requests.
    standIn.on("/loop", [](const RecordedRequest& request) {
        if (request.query.empty()) {
            return ScriptedResponse::json(200, R"({"items":[{"n":1}],"page_token":"p1","next_page_token":"p2"})");
        }
        return ScriptedResponse::json(200, R"({"items":[{"n":2}],"page_token":"p2","next_page_token":"p2"})");
    });
    PlainAuthenticatedSender authenticated(sender());
    ResponseFetcher fetcher(authenticated, abort);
    // Gives a maker that the fetcher calls for each page, without a token for the first. The path
    // is captured by value, since the argument it comes from is gone before the maker runs.
    const auto pageRequest = [this](const std::string& path) {
        return [this, path](const fundamentals::Optional<std::string>& token) {
            HttpRequest request = testing_support::standInRequest(standIn, path);
            if (token.hasValue()) {
                request.query.addEncoded("page_token", *token);
            }
            return request;
        };
    };
    std::vector<int> items;
    const auto collect = [&items](const Poco::JSON::Object& item) {
        items.push_back(item.getValue<int>("n"));
        return true;
    };
    fetcher.fetchAndParsePaginatedResponse(pageRequest("pages"), collect);
    EXPECT_EQ(items, (std::vector<int>{1, 2}));
    ASSERT_EQ(standIn.hits("/pages"), 3u);
    EXPECT_EQ(standIn.requestsTo("/pages")[1].query, "page_token=a%2Bb%2Fc%3Dd");

    // The collector appends to this same vector, so the first fetch's items have to go first.
    items.clear();
    fetcher.fetchAndParsePaginatedResponse(pageRequest("loop"), collect);
    EXPECT_EQ(items, (std::vector<int>{1, 2}));
    EXPECT_EQ(standIn.hits("/loop"), 2u);
    // One report over both fetches: the loop gave it, and the fetch that ended on an empty page
    // gave none.
    ASSERT_EQ(transport->reports().size(), 1u);
    EXPECT_EQ(transport->reports().front().type(), "Page-Token-Loop-Detected");
    problem_reports::ProblemReportSender::instance().setTransportForTesting(nullptr);
}

// "/numbered" of the stand-in, with the page number when one is given.
ResponseFetcher::PageRequestMaker numberedPageRequest(test_support::HttpsStandIn& standIn)
{
    return [&standIn](const fundamentals::Optional<std::string>& page) {
        HttpRequest request = testing_support::standInRequest(standIn, "numbered");
        if (page.hasValue()) {
            request.query.addEncoded("page", *page);
        }
        return request;
    };
}

// Page numbers count from zero, but the first request carries none. With "pages":3 the queries are
// therefore empty, page=1 and page=2, and there is no page=3.
TEST_F(SynchronousRequestFixture, NumberedPagesAreRequestedAsNoneOneAndTwo)
{
    standIn.on("/numbered", [](const RecordedRequest&) {
        return ScriptedResponse::json(200, R"({"pages":3,"products":[{"id":7}]})");
    });
    PlainAuthenticatedSender authenticated(sender());
    ResponseFetcher fetcher(authenticated, abort);
    int parsed = 0;
    fetcher.fetchAndParseNumberedPaginatedResponse(
        numberedPageRequest(standIn),
        [&parsed](const json::Object&) {
            ++parsed;
            return true;
        },
        "products", "pages");
    const auto seen = standIn.requestsTo("/numbered");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].query, "page=1");
    EXPECT_EQ(seen[2].query, "page=2");
    EXPECT_EQ(parsed, 3);
}

// The numbered pages of one fetch, each answering its own item ids; absent pages answer "{}".
void answerNumberedPages(test_support::HttpsStandIn& standIn, const std::vector<std::string>& pages)
{
    // The pages are captured by value because the handler outlives the caller's vector.
    // Registering the path again replaces the earlier handler, which the tests with several rows
    // rely on.
    standIn.on("/numbered", [pages](const RecordedRequest& request) {
        std::size_t index = 0;
        // Without a number the index stays 0, the first page. For "page=2" the match is at 0, and
        // the text after its five characters gives 2.
        if (const auto at = request.query.find("page="); at != std::string::npos) {
            index = std::stoul(request.query.substr(at + 5));
        }
        return ScriptedResponse::json(200, index < pages.size() ? pages[index] : "{}");
    });
}

TEST_F(SynchronousRequestFixture, TheNextNumberedPageIsAskedWhileThisOneIsRead)
{
    // Only the first page announces the count; the later ones hold items alone. Each item's id
    // equals the index of its page, which the callback uses to tell which page is being read.
    answerNumberedPages(
        standIn, {R"({"pages":3,"products":[{"id":0}]})", R"({"products":[{"id":1}]})", R"({"products":[{"id":2}]})"});
    PlainAuthenticatedSender authenticated(sender());
    ResponseFetcher fetcher(authenticated, abort);
    std::vector<int> parsed;
    std::vector<std::size_t> hitsWhileRead;
    fetcher.fetchAndParseNumberedPaginatedResponse(
        numberedPageRequest(standIn),
        [this, &parsed, &hitsWhileRead](const json::Object& item) {
            const int id = item.get<int>("id", "Object");
            parsed.push_back(id);
            // Every page but the last has the next one on its way while its items are read.
            const std::size_t expected = std::min<std::size_t>(static_cast<std::size_t>(id) + 2, 3);
            // Page 0 waits for min(0+2, 3) = 2 hits, page 1 for 3, and the last page for min(4, 3)
            // = 3. If the next page were requested only after this callback returned, the wait
            // would run out and throw.
            fundamentals::waitUntil([this, expected] { return standIn.hits("/numbered") >= expected; },
                                    fundamentals::stdChronoClock, 1ms, 20s);
            // The exact count matters as well: 2 during page 0 means that page 1 is on its way and
            // page 2 is not yet.
            hitsWhileRead.push_back(standIn.hits("/numbered"));
            return true;
        },
        "products", "pages");
    EXPECT_EQ(parsed, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(hitsWhileRead, (std::vector<std::size_t>{2, 3, 3}));
    const auto seen = standIn.requestsTo("/numbered");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].query, "");
    EXPECT_EQ(seen[1].query, "page=1");
    EXPECT_EQ(seen[2].query, "page=2");
}

TEST_F(SynchronousRequestFixture, AnEmptyNumberedPageEndsTheFetchThoughMorePagesWereAnnounced)
{
    struct Row {
        std::vector<std::string> pages;
        std::vector<int> parsed;
    };
    // The first row stops at the empty third page and never reads id 3, the second treats a page
    // without "products" as empty, and the third ends on its very first page. Only the items are
    // compared, not the hits, because the page after an empty one may already have been requested.
    const std::vector<Row> rows = {
        {{R"({"pages":4,"products":[{"id":0}]})", R"({"products":[{"id":1}]})", R"({"products":[]})",
          R"({"products":[{"id":3}]})"},
         {0, 1}},
        {{R"({"pages":3,"products":[{"id":0}]})", R"({"other":[]})", R"({"products":[{"id":2}]})"}, {0}},
        {{R"({"pages":3,"products":[]})", R"({"products":[{"id":1}]})"}, {}},
    };
    for (const Row& row : rows) {
        standIn.clearRequests();
        answerNumberedPages(standIn, row.pages);
        PlainAuthenticatedSender authenticated(sender());
        ResponseFetcher fetcher(authenticated, abort);
        std::vector<int> parsed;
        fetcher.fetchAndParseNumberedPaginatedResponse(
            numberedPageRequest(standIn),
            [&parsed](const json::Object& item) {
                parsed.push_back(item.get<int>("id", "Object"));
                return true;
            },
            "products", "pages");
        EXPECT_EQ(parsed, row.parsed) << row.pages.front();
    }
}

TEST_F(SynchronousRequestFixture, AFailedRequestThrowsAFetcherErrorWithoutStatus)
{
    PlainAuthenticatedSender authenticated(sender());
    ResponseFetcher fetcher(authenticated, abort);
    HttpRequest refused = testing_support::standInRequest(standIn, "x");
    refused.endpoint.port = 1;
    try {
        fetcher.fetchResponse(refused, RetryPolicy::FewAttempts);
        ADD_FAILURE() << "a refused connection must throw";
    } catch (const ResponseFetcherError& error) {
        // Without an answer the reason says so, never an empty one.
        EXPECT_EQ(error.message(), "Failed performing request 'x'. Error: no answer came (the service could not be "
                                   "reached; the log names the connection's error).");
    }
}

}  // namespace
}  // namespace tolvan::http
