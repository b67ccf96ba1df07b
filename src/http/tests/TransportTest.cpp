#include "http/internals/ThreadedHttpClient.h"

#include "http/tests/HttpTestSupport.h"

#include "compression/Compression.h"
#include "etags_caching/ETag.h"
#include "etags_caching/ETagsDb.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "preferences/StoragePath.h"
#include "service_library/LogCapture.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "test_support/DeflatedCopies.h"
#include "test_support/PeakMemory.h"
#include "test_support/TemporaryDirectory.h"

#include <gmock/gmock.h>

#include <Poco/InflatingStream.h>
#include <Poco/StreamCopier.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;
using test_support::RecordedRequest;
using test_support::ScriptedResponse;
using testing_support::RecordingListener;
using testing_support::standInRequest;
using ErrorType = ResponseListener::ErrorType;

// A threaded client with small groups against a stand-in, with its own ETag database.
class TransportFixture : public testing::Test {
protected:
    void SetUp() override
    {
        testing_support::trustStandIn();
        previousStoragePath = preferences::StoragePath::storagePath();
        preferences::StoragePath::setStoragePath(storage.string());
        etags_caching::createOrUpgradeETagsDbIfNeeded("");
        client = std::make_unique<ThreadedHttpClient>(fundamentals::stdChronoClock, std::string("TolvanTest/1.0"), 1,
                                                      fundamentals::nullOpt, downloadPause, std::string(), 3);
    }
    void TearDown() override
    {
        client.reset();
        preferences::StoragePath::setStoragePath(previousStoragePath);
    }

    testing_support::ListenerOutcome send(HttpRequest request, std::chrono::milliseconds timeout = 20s)
    {
        auto listener = std::make_shared<RecordingListener>();
        client->selectSender(request.type()).sendRequest(request, listener);
        const auto outcome = listener->waitForOutcome(timeout);
        if (!outcome) {
            ADD_FAILURE() << "no outcome for " << request.path.toStdString();
            return {request, ErrorType::Other, fundamentals::nullOpt, {}};
        }
        return *outcome;
    }

    test_support::TemporaryDirectory storage;
    std::string previousStoragePath;
    fundamentals::PauseSignal downloadPause;
    test_support::HttpsStandIn standIn;
    std::unique_ptr<ThreadedHttpClient> client;
};

int statusOf(const testing_support::ListenerOutcome& outcome)
{
    return outcome.response.hasValue() && outcome.response->statusCode.hasValue() ? toInt(*outcome.response->statusCode)
                                                                                  : 0;
}

TEST_F(TransportFixture, WireHeadersCarryOneUserAgentTheTimesAndTheEncodings)
{
    standIn.on("/echo", [](const RecordedRequest&) { return ScriptedResponse::text(200, "ok"); });
    HttpRequest plain = standInRequest(standIn, "echo");
    client->selectSender(HttpRequest::Type::Normal).addExtraHeadersProvider(ExtraHeadersProvider([] {
        return std::unordered_map<std::string, std::string>{{"X-Extra", "1"}};
    }));
    EXPECT_EQ(statusOf(send(plain)), 200);
    HttpRequest ownAgent = standInRequest(standIn, "echo");
    ownAgent.headers.emplace("user-agent", "Mine/2");
    ownAgent.acceptEncodings = 0;
    send(ownAgent);
    HttpRequest removal = standInRequest(standIn, "echo");
    removal.method = HttpMethod::Delete;
    send(removal);
    HttpRequest listedRemoval = standInRequest(standIn, "echo");
    listedRemoval.method = HttpMethod::Delete;
    listedRemoval.content = R"({"ids":[4,5]})";
    send(listedRemoval);

    const std::vector<RecordedRequest> seen = standIn.requestsTo("/echo");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].headers.count("User-Agent"), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "TolvanTest/1.0");
    EXPECT_EQ(seen[0].header("X-Extra"), "1");
    const std::regex imfFixdate(
        R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");
    EXPECT_TRUE(std::regex_match(seen[0].header("X-Schedule-Time").value_or(""), imfFixdate));
    EXPECT_TRUE(std::regex_match(seen[0].header("X-Send-Time").value_or(""), imfFixdate));
    EXPECT_THAT(seen[0].header("Accept-Encoding").value_or(""), testing::HasSubstr("gzip"));
    EXPECT_EQ(seen[1].headers.count("User-Agent"), 1u);
    EXPECT_EQ(seen[1].header("User-Agent"), "Mine/2");
    EXPECT_EQ(seen[1].header("Accept-Encoding"), "identity");
    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[2].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[2].header("Content-Length"), "0");
    EXPECT_EQ(seen[2].body, "");
    // A Delete with content carries it.
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[3].header("Content-Length"), "13");
    EXPECT_EQ(seen[3].body, R"({"ids":[4,5]})");
}

// Requests sent one after another, each while every worker waits, go to the worker that served
// the one before and so over its kept-alive connection: no request pays for a new connection
// (a TLS handshake) because another worker's turn came.
TEST_F(TransportFixture, RequestsOneAfterAnotherShareTheConnectionOfOneWorker)
{
    standIn.on("/small", [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"id":1})"); });
    fundamentals::ConcurrentQueue<RequestContext>& queue = client->selectQueue(HttpRequest::Type::Normal);
    for (int index = 0; index < 6; ++index) {
        while (queue.waitingConsumers() != client->normalProcessorCount()) {
            std::this_thread::yield();
        }
        EXPECT_EQ(statusOf(send(standInRequest(standIn, "small"))), 200);
    }
    EXPECT_EQ(standIn.hits("/small"), 6u);
    EXPECT_EQ(standIn.connectionsAccepted(), 1u);
}

TEST_F(TransportFixture, GzipBodiesAreDecoded)
{
    standIn.on("/gzip", [](const RecordedRequest& request) {
        if (request.header("Accept-Encoding").value_or("").find("gzip") == std::string::npos) {
            return ScriptedResponse::text(200, "plain text");
        }
        ScriptedResponse response = ScriptedResponse::text(200, test_support::gzipped("unpacked text"));
        response.headers.emplace_back("Content-Encoding", "gzip");
        return response;
    });
    const auto outcome = send(standInRequest(standIn, "gzip"));
    ASSERT_TRUE(outcome.response.hasValue());
    EXPECT_EQ(outcome.response->content, "unpacked text");
}

TEST_F(TransportFixture, FailuresAreClassified)
{
    standIn.on("/slow", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(200, "late");
        response.delay = 2500ms;
        return response;
    });
    standIn.on("/missing", [](const RecordedRequest&) { return ScriptedResponse::text(404, "nothing here"); });
    standIn.on("/broken", [](const RecordedRequest&) { return ScriptedResponse::text(500, "broken"); });
    standIn.on("/to-http", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(302, "");
        response.headers.emplace_back("Location", "http://127.0.0.1:1/plain");
        return response;
    });

    HttpRequest slow = standInRequest(standIn, "slow");
    slow.timeout = 1s;
    EXPECT_EQ(send(slow).error, ErrorType::Timeout);

    HttpRequest refused = standInRequest(standIn, "x");
    refused.endpoint.port = 1;
    EXPECT_EQ(send(refused).error, ErrorType::ServerProblemError);

    HttpRequest unknownHost = standInRequest(standIn, "x");
    unknownHost.endpoint.host = "no-such-host.invalid";
    EXPECT_EQ(send(unknownHost).error, ErrorType::HostNotFound);

    test_support::HttpsStandIn foreign({.address = "127.0.0.3", .foreignCertificate = true});
    {
        // The error line names the host and the certificate's problem in words.
        const service_library::LogCapture capture;
        EXPECT_EQ(send(standInRequest(foreign, "x")).error, ErrorType::ServerProblemError);
        EXPECT_TRUE(capture.contains("the certificate of 127.0.0.3 was refused: "))
            << testing::PrintToString(capture.lines());
    }
    EXPECT_EQ(foreign.hits("/x"), 0u);

    EXPECT_EQ(send(standInRequest(standIn, "to-http")).error, ErrorType::Other);

    const auto missing = send(standInRequest(standIn, "missing"));
    EXPECT_FALSE(missing.error.has_value());
    EXPECT_EQ(statusOf(missing), 404);
    EXPECT_EQ(missing.response->content, "nothing here");
    const auto broken = send(standInRequest(standIn, "broken"));
    EXPECT_FALSE(broken.error.has_value());
    EXPECT_EQ(statusOf(broken), 500);
}

TEST_F(TransportFixture, RedirectsReportTheFinalUrlAndNeverCarryTheTokenToAnotherOrigin)
{
    test_support::HttpsStandIn other({.address = "127.0.0.4"});
    other.on("/landing", [](const RecordedRequest&) { return ScriptedResponse::text(200, "landed"); });
    standIn.on("/final", [](const RecordedRequest&) { return ScriptedResponse::text(200, "final"); });
    standIn.on("/same", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(302, "");
        response.headers.emplace_back("Location", "/final?x=1");
        return response;
    });
    standIn.on("/away", [&other](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(307, "");
        response.headers.emplace_back("Location", other.url("/landing"));
        return response;
    });

    HttpRequest same = standInRequest(standIn, "same");
    same.headers.emplace("Authorization", "Bearer secret-token-value");
    const auto sameOutcome = send(same);
    EXPECT_EQ(statusOf(sameOutcome), 200);
    EXPECT_EQ(sameOutcome.request.path, "final");
    EXPECT_EQ(standIn.requestsTo("/final").front().header("Authorization"), "Bearer secret-token-value");

    HttpRequest away = standInRequest(standIn, "away");
    away.headers.emplace("Authorization", "Bearer secret-token-value");
    away.query.emplace("token", "secret-token-value");
    const auto awayOutcome = send(away);
    EXPECT_EQ(statusOf(awayOutcome), 200);
    ASSERT_EQ(other.hits("/landing"), 1u);
    const RecordedRequest landed = other.requestsTo("/landing").front();
    EXPECT_FALSE(landed.header("Authorization").has_value());
    EXPECT_THAT(landed.target, testing::Not(testing::HasSubstr("secret")));
}

TEST_F(TransportFixture, ETagsAreStoredSentAndServedFor304)
{
    standIn.on("/cached", [](const RecordedRequest& request) {
        if (request.header("If-None-Match") == "W/\"v1\"") {
            return ScriptedResponse::text(304, "");
        }
        ScriptedResponse response = ScriptedResponse::json(200, R"({"items":[1]})");
        response.headers.emplace_back("ETag", "W/\"v1\"");
        return response;
    });
    HttpRequest first = standInRequest(standIn, "cached");
    first.useETagCache = true;
    EXPECT_EQ(statusOf(send(first)), 200);
    {
        etags_caching::ETagsDb db("test", "");
        etags_caching::ETag row(etags_caching::shouldHashUrl, standIn.url("/cached"), {}, {}, {});
        db.session() >> row;
        EXPECT_EQ(row.eTag(), "W/\"v1\"");
        EXPECT_EQ(row.response(), R"({"items":[1]})");
    }
    HttpRequest second = standInRequest(standIn, "cached");
    second.useETagCache = true;
    const auto served = send(second);
    EXPECT_EQ(statusOf(served), 200);
    EXPECT_EQ(served.response->content, R"({"items":[1]})");
    const auto seen = standIn.requestsTo("/cached");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("If-None-Match"), "W/\"v1\"");

    // A Post neither looks the cache up nor stores its answer.
    HttpRequest post = standInRequest(standIn, "cached");
    post.method = HttpMethod::Post;
    post.useETagCache = true;
    standIn.on("/cached", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, R"({"posted":true})");
        response.headers.emplace_back("ETag", "\"v2\"");
        return response;
    });
    EXPECT_EQ(statusOf(send(post)), 200);
    EXPECT_EQ(standIn.requestsTo("/cached").back().header("If-None-Match").value_or(""), "");
    etags_caching::ETagsDb db("test", "");
    etags_caching::ETag row(etags_caching::shouldHashUrl, standIn.url("/cached"), {}, {}, {});
    db.session() >> row;
    EXPECT_EQ(row.eTag(), "W/\"v1\"");
}

// Requests outside the cache go out as a miss does and never see what the cache holds, before
// and after a cached request of the same address stored its answer.
TEST_F(TransportFixture, RequestsOutsideTheCacheNeitherSendNorStoreETags)
{
    standIn.on("/tagged", [](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, R"({"tagged":true})");
        response.headers.emplace_back("ETag", "W/\"t1\"");
        return response;
    });
    struct Row {
        const char* what;
        bool useETagCache;
        const char* sentETag;
    };
    const Row rows[] = {
        {"outside the cache", false, ""},
        {"outside the cache, again", false, ""},
        {"in the cache, nothing stored yet", true, ""},
        {"in the cache, stored", true, "W/\"t1\""},
        {"outside the cache, after the store", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HttpRequest request = standInRequest(standIn, "tagged");
        request.useETagCache = row.useETagCache;
        const auto outcome = send(request);
        EXPECT_EQ(statusOf(outcome), 200);
        ASSERT_TRUE(outcome.response.hasValue());
        EXPECT_EQ(outcome.response->content, R"({"tagged":true})");
        EXPECT_EQ(standIn.requestsTo("/tagged").back().header("If-None-Match").value_or(""), row.sentETag);
    }
}

TEST_F(TransportFixture, ThrottlingBacksOffAPathOrAWholeHost)
{
    std::atomic<int> limitedHits{0};
    standIn.on("/limited", [&limitedHits](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(++limitedHits == 1 ? 429 : 200, "");
        // Whole seconds: five seconds of back-off end at least four seconds later, and leave a busy
        // machine room to ask the other path while this one is held back.
        response.headers.emplace_back("Retry-After", "5");
        return response;
    });
    standIn.on("/free", [](const RecordedRequest&) { return ScriptedResponse::text(200, "free"); });
    // Taken before the answer that starts the back-off, however late this thread sees that answer.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statusOf(send(standInRequest(standIn, "limited"))), 429);

    auto throttled = std::make_shared<RecordingListener>();
    HttpRequest again = standInRequest(standIn, "limited");
    client->selectSender(HttpRequest::Type::Normal).sendRequest(again, throttled);
    EXPECT_EQ(statusOf(send(standInRequest(standIn, "free"))), 200);
    EXPECT_EQ(throttled->outcomeCount(), 0u);
    const auto released = throttled->waitForOutcome();
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(statusOf(*released), 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4s);

    test_support::HttpsStandIn otherHost({.address = "127.0.0.5"});
    otherHost.on("/any", [](const RecordedRequest&) { return ScriptedResponse::text(200, "other"); });
    std::atomic<int> overloadedHits{0};
    standIn.on("/overloaded", [&overloadedHits](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::text(++overloadedHits == 1 ? 529 : 200, "");
        // Long enough that a loaded machine still asks the other host while this one is held back.
        response.headers.emplace_back("Retry-After", "8");
        return response;
    });
    EXPECT_EQ(statusOf(send(standInRequest(standIn, "overloaded"))), 529);
    auto heldOnHost = std::make_shared<RecordingListener>();
    HttpRequest otherPath = standInRequest(standIn, "free");
    client->selectSender(HttpRequest::Type::Normal).sendRequest(otherPath, heldOnHost);
    EXPECT_EQ(statusOf(send(standInRequest(otherHost, "any"))), 200);
    EXPECT_EQ(heldOnHost->outcomeCount(), 0u);
    ASSERT_TRUE(heldOnHost->waitForOutcome().has_value());
}

// However long the server asks the client to wait, the request that asked hears its answer and the
// path is held back.
TEST_F(TransportFixture, AHugeRetryAfterIsHeardAndHoldsThePathBack)
{
    for (const std::string value : {"9999999999", "9223372036854775807"}) {
        const std::string path = "/huge" + value;
        standIn.on(path, [value](const RecordedRequest&) {
            ScriptedResponse response = ScriptedResponse::text(429, "");
            response.headers.emplace_back("Retry-After", value);
            return response;
        });
        EXPECT_EQ(statusOf(send(standInRequest(standIn, path.substr(1)))), 429) << value;
        auto held = std::make_shared<RecordingListener>();
        HttpRequest again = standInRequest(standIn, path.substr(1));
        client->selectSender(HttpRequest::Type::Normal).sendRequest(again, held);
        standIn.on("/free", [](const RecordedRequest&) { return ScriptedResponse::text(200, "free"); });
        EXPECT_EQ(statusOf(send(standInRequest(standIn, "free"))), 200) << value;
        EXPECT_EQ(held->outcomeCount(), 0u) << value;
    }
}

TEST_F(TransportFixture, PausedDownloadsWaitAndLimitedDownloadsKeepTheRate)
{
    standIn.on("/big", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.generatedBodySize = 2'000'000;
        return response;
    });
    downloadPause.pause();
    auto paused = std::make_shared<RecordingListener>();
    HttpRequest download = standInRequest(standIn, "big", HttpRequest::Type::GameDownload);
    client->selectSender(HttpRequest::Type::GameDownload).sendRequest(download, paused);
    EXPECT_FALSE(paused->waitForOutcome(700ms).has_value());
    EXPECT_EQ(standIn.hits("/big"), 0u);
    downloadPause.unpause();
    const auto unpaused = paused->waitForOutcome();
    ASSERT_TRUE(unpaused.has_value());
    EXPECT_EQ(unpaused->response->content.size(), 2'000'000);

    // No machine makes the limited transfer faster than the limit; a loaded one may make it
    // slower by any amount, so the upper bound only shows that the limited transfer ends. The
    // rate a limit hands out is checked on the limited downloader itself.
    const auto timed = [this] {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = send(standInRequest(standIn, "big", HttpRequest::Type::GameDownload));
        EXPECT_EQ(outcome.response->content.size(), 2'000'000);
        return std::chrono::steady_clock::now() - start;
    };
    timed();
    client->changeBandwidthLimit(BytesPerSecond(1'000'000));
    EXPECT_TRUE(client->isBandwidthLimitActive());
    const auto limited = timed();
    EXPECT_GE(limited, 1700ms);
    EXPECT_LT(limited, 60s);
}

TEST_F(TransportFixture, AfterAbortingAllRequestsANewOneFailsAtOnce)
{
    RequestSender& sender = client->selectSender(HttpRequest::Type::Normal);
    auto delayed = std::make_shared<RecordingListener>();
    HttpRequest later = standInRequest(standIn, "later");
    sender.sendRequestAfter(50ms, later, delayed);
    sender.abortAllRequests();
    auto refused = std::make_shared<RecordingListener>();
    HttpRequest request = standInRequest(standIn, "x");
    sender.sendRequest(request, refused);
    ASSERT_EQ(refused->outcomeCount(), 1u);
    const auto outcome = refused->waitForOutcome(0ms);
    EXPECT_EQ(outcome->error, ErrorType::BrokenDueToPauseOrAbort);
    EXPECT_EQ(outcome->thread, std::this_thread::get_id());
    EXPECT_FALSE(delayed->waitForOutcome(700ms).has_value());
    EXPECT_TRUE(standIn.requests().empty());
}

// Waits until the stand-in has seen the path this often; false after a minute.
bool waitForHits(const test_support::HttpsStandIn& standIn, const std::string& path, std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (standIn.hits(path) < count) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A stop gives up what is under way: the requests whose answer never comes (each worker holds
// one) and the one still queued behind them end as broken by the abort, long before their own
// time-out, whatever their callers' abort signals say.
TEST_F(TransportFixture, AbortingAllRequestsEndsTheOnesUnderWayAndQueued)
{
    standIn.on("/stalled", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    RequestSender& sender = client->selectSender(HttpRequest::Type::Normal);
    std::vector<std::shared_ptr<RecordingListener>> listeners;
    for (int index = 0; index < 4; ++index) {
        HttpRequest request = standInRequest(standIn, "stalled");
        request.timeout = 100s;
        listeners.push_back(std::make_shared<RecordingListener>());
        sender.sendRequest(request, listeners.back());
    }
    // Three workers hold three of them on the wire; the fourth waits for its turn.
    ASSERT_TRUE(waitForHits(standIn, "/stalled", 3));
    const auto aborted = std::chrono::steady_clock::now();
    sender.abortAllRequests();
    for (const auto& listener : listeners) {
        const auto outcome = listener->waitForOutcome(20s);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->error, ErrorType::BrokenDueToPauseOrAbort);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, 20s);
    EXPECT_EQ(standIn.hits("/stalled"), 3u);
}

// An abort of one request (its caller gave up on it) reaches its transfer under way too.
TEST_F(TransportFixture, AnAbortedRequestGivesUpItsTransferUnderWay)
{
    standIn.on("/stalled", [](const RecordedRequest&) {
        ScriptedResponse response;
        response.fault = test_support::TransportFault::Stall;
        return response;
    });
    standIn.on("/after", [](const RecordedRequest&) { return ScriptedResponse::text(200, "after"); });
    HttpRequest request = standInRequest(standIn, "stalled");
    request.timeout = 100s;
    auto listener = std::make_shared<RecordingListener>();
    client->selectSender(HttpRequest::Type::Normal).sendRequest(request, listener);
    ASSERT_TRUE(waitForHits(standIn, "/stalled", 1));
    request.currentState()->abort();
    const auto outcome = listener->waitForOutcome(20s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->error, ErrorType::BrokenDueToPauseOrAbort);
    // Only that request: the client goes on taking others.
    EXPECT_EQ(send(standInRequest(standIn, "after")).response->content, "after");
}

constexpr std::uint64_t mebibyte = 1024 * 1024;

// What a hostile answer may cost a request that carries no bound of its own: each is refused
// while it arrives (its body past the request's bound, a header line past the header bound, a
// bomb as it inflates), its reason names what it passed, and the process's peak of resident memory
// grows by less than the row states (in the sanitizer's build).
struct HostileAnswer {
    const char* name;
    std::function<ScriptedResponse()> answer;
    std::uint64_t peakGrowthBound;
    // A line the log holds after the refusal.
    const char* reason;
};

class HostileAnswerTest : public TransportFixture, public testing::WithParamInterface<HostileAnswer> {};

TEST_P(HostileAnswerTest, IsRefusedWhileItArrivesNamingItsBound)
{
    const HostileAnswer& row = GetParam();
    const ScriptedResponse answer = row.answer();
    standIn.on("/hostile", [answer](const RecordedRequest&) { return answer; });
    const service_library::LogCapture capture;
    test_support::resetPeakResidentBytes();
    const std::uint64_t before = test_support::peakResidentBytes();
    const auto outcome = send(standInRequest(standIn, "hostile"), 50s);
    const std::uint64_t growth = test_support::peakResidentGrowthSince(before);
    const bool refused = outcome.error.has_value() || (outcome.response.hasValue() && outcome.response->bodyTooLarge);
    EXPECT_TRUE(refused) << "the answer was taken";
    if (outcome.response.hasValue()) {
        EXPECT_TRUE(outcome.response->content.isEmpty()) << "nothing of a refused answer is kept";
    }
    EXPECT_TRUE(capture.contains(row.reason)) << testing::PrintToString(capture.lines());
    EXPECT_LT(growth, row.peakGrowthBound) << "the peak of resident memory grew by " << growth << " bytes";
    for (const std::string& line : capture.lines()) {
        EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    }
}

ScriptedResponse endlessAnswer()
{
    ScriptedResponse answer;
    answer.generatedBodySize = std::uint64_t{64} * 1024 * mebibyte;
    answer.generatedChunked = true;
    return answer;
}

ScriptedResponse announcedAnswer()
{
    ScriptedResponse answer;
    answer.generatedBodySize = std::uint64_t{4} * 1024 * mebibyte;
    return answer;
}

test_support::DeflateWrapper wrapperOf(const char* encoding)
{
    return std::string(encoding) == "gzip" ? test_support::DeflateWrapper::Gzip : test_support::DeflateWrapper::Zlib;
}

// Half a gibibyte of zeros in half a mebibyte on the wire.
ScriptedResponse bombOf(const char* encoding)
{
    ScriptedResponse answer = ScriptedResponse::text(
        200, test_support::deflatedCopies(std::string(mebibyte, '\0'), 512, wrapperOf(encoding)));
    answer.headers.emplace_back("Content-Encoding", encoding);
    return answer;
}

// Text of sixteen letters drawn at random: it compresses about by half, so that its gzip form is
// within the body bound on the wire while the text it inflates to is past it. A mebibyte of it
// is drawn and its deflated form repeated: no match reaches back a mebibyte, so the whole
// compresses as the drawn part does.
ScriptedResponse gzipPastTheBoundOnceInflated()
{
    std::string text(mebibyte, 'a');
    std::uint32_t state = 2463534242U;
    for (char& letter : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        letter = static_cast<char>('a' + (state & 15U));
    }
    const std::string body = test_support::deflatedCopies(text, 48, test_support::DeflateWrapper::Gzip);
    EXPECT_LT(body.size(), 32 * mebibyte) << "the gzip form is past the bound on the wire";
    ScriptedResponse answer = ScriptedResponse::text(200, body);
    answer.headers.emplace_back("Content-Encoding", "gzip");
    return answer;
}

// The hostile answers are made of copies of one deflated segment: their streams inflate to exactly
// those copies, through the gzip and the zlib form, for one copy, a few and many.
TEST(DeflatedCopiesTest, InflateToExactlyTheirCopies)
{
    const std::string segment = "one segment, " + std::string(70000, 'x') + " its end";
    for (const std::uint64_t copies : {1, 3, 40}) {
        SCOPED_TRACE(copies);
        std::string whole;
        for (std::uint64_t index = 0; index < copies; ++index) {
            whole += segment;
        }
        const std::string zlib = test_support::deflatedCopies(segment, copies, test_support::DeflateWrapper::Zlib);
        EXPECT_EQ(compression::decompress(zlib), whole);

        std::istringstream gzip(test_support::deflatedCopies(segment, copies, test_support::DeflateWrapper::Gzip));
        Poco::InflatingInputStream inflater(gzip, Poco::InflatingStreamBuf::STREAM_GZIP);
        std::string inflated;
        Poco::StreamCopier::copyToString(inflater, inflated);
        EXPECT_TRUE(inflater.eof());
        EXPECT_EQ(inflated, whole);
    }
}

ScriptedResponse longHeaderLine()
{
    ScriptedResponse answer = ScriptedResponse::text(200, "{}");
    answer.headers.emplace_back("X-Long", std::string(96 * 1024, 'h'));
    return answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswerTest,
    testing::Values(
        HostileAnswer{"endless", endlessAnswer, 512 * mebibyte, "its body is longer than its bound of 33554432 bytes"},
        HostileAnswer{"announced", announcedAnswer, 128 * mebibyte,
                      "its body is longer than its bound of 33554432 bytes"},
        HostileAnswer{"gzip_bomb", [] { return bombOf("gzip"); }, 256 * mebibyte, "its body did not decode"},
        HostileAnswer{"gzip_past_the_bound_once_inflated", gzipPastTheBoundOnceInflated, 384 * mebibyte,
                      "its body is longer than its bound of 33554432 bytes"},
        HostileAnswer{"deflate_bomb", [] { return bombOf("deflate"); }, 256 * mebibyte, "its body did not decode"},
        HostileAnswer{"long_header_line", longHeaderLine, 64 * mebibyte,
                      "a header line of 98310 bytes passed the bound of 65536 bytes a header line may have"}),
    [](const testing::TestParamInfo<HostileAnswer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvan::http::internals
