/*
 * Exercises the choice of a CDN for each sub-chunk of a download, from the product's secure link
 * to a URL the local CDN answers. The fixture's look-up and failure helpers drive one provider and
 * use the same byte ranges, so a failure reported for an index concerns the URL looked up for it.
 * Later tests add signed URLs, routing by file kind, and requests that look up their CDN when they
 * are filled. The manual system clock is shared by the URL provider and the CDN, so both agree on
 * when a token expires.
 */
#include "content_system/ServerProblemError.h"
#include "content_system/internals/CdnMetrics.h"
#include "content_system/internals/DownloadTracker.h"
#include "content_system/internals/MultiCdnEventCollector.h"
#include "content_system/internals/SecureUrlProvider.h"
#include "content_system/internals/downloader/DownloadRequests.h"
#include "content_system/tests/CdnTestSupport.h"
#include "content_system/tests/ContentTestFiles.h"
#include "content_system_base/ContentSystemErrors.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "http/SynchronousRequest.h"
#include "problem_reporter/legacy/ProblemReporter.h"
#include "problem_reports/ProblemReportSender.h"
#include "problem_reports/RecordingProblemReportTransport.h"
#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gmock/gmock.h>

namespace tolvan::content_system::internals {
namespace {

using test_support::LocalCdn;
using test_support::ScriptedResponse;

const std::string chunkUrlHash = "0123456789abcdef";
// The store puts an object under the first two pairs of hex digits of its hash: "0123..." lies in
// 01/23/.
const std::string chunkUrlObjectPath = "/content-system/v2/store/1207/01/23/0123456789abcdef";

class ChunkUrlProviderFixture : public testing::Test {
protected:
    // adjusted() runs before `cdn` exists. It may do so because it touches no member itself: it
    // stores a callback on `systemClock`, which is declared ahead of `cdn` and so already built.
    explicit ChunkUrlProviderFixture(LocalCdn::Options options = {}) : cdn(adjusted(std::move(options))) {}

    LocalCdn::Options adjusted(LocalCdn::Options options)
    {
        // The CDN judges expiry by the test's clock, so advancing that clock ages a token for the
        // signer and the server alike.
        options.now = [this] { return systemClock.now(); };
        return options;
    }

    // The product's secure link lists these endpoints, each with the priority and max fails given.
    void answerSecureLink(const std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t>>& endpoints)
    {
        std::string urls;
        for (const auto& [endpoint, priority, maxFails] : endpoints) {
            urls += (urls.empty() ? "" : ", ") +
                    cdn.cdnEntryJson(endpoint, "/content-system/v2/store/1207", priority, maxFails);
        }
        // The list is captured by value, since the handler runs long after this method has
        // returned.
        cdn.contentService().on("/products/1207/secure_link", [urls](const auto&) {
            return ScriptedResponse::json(200, "{\"urls\": [" + urls + "]}");
        });
    }

    // Starts a new context at every call, even for an index used before; all of them belong to the
    // one `chunkContext`, where state shared by the sub-chunks can live.
    SubChunkDownloadContext subChunk(std::uint64_t index)
    {
        return MultiCdnEventCollector::instance().subChunkDownloadStarted(chunkContext, 10, index);
    }

    // Sub-chunks are 10 bytes long and HTTP ranges include their last byte, so index 2 asks for
    // "bytes=20-29". `retry` selects the look-up used after a failure, which avoids the CDN that
    // failed.
    std::string lookUp(std::uint64_t index, bool retry = false)
    {
        SubChunkDownloadContext context = subChunk(index);
        const std::string range = "bytes=" + std::to_string(index * 10) + "-" + std::to_string(index * 10 + 9);
        auto& provider = urls.provider(3);
        return retry ? provider.retryLookUpUrl(fundamentals::ProductId("1207"), 2, chunkUrlHash, "file.bin", range, 5,
                                               context, metrics)
                     : provider.lookUpUrl(fundamentals::ProductId("1207"), 2, chunkUrlHash, "file.bin", range, 5,
                                          context, metrics);
    }

    // Must build the same range as lookUp() for the index. Report a failure after a look-up of
    // that index if it is to count against the CDN chosen there.
    void fail(std::uint64_t index)
    {
        const std::string range = "bytes=" + std::to_string(index * 10) + "-" + std::to_string(index * 10 + 9);
        urls.provider(3).receivedError(fundamentals::ProductId("1207"), chunkUrlHash, "file.bin", range,
                                       subChunk(index));
    }

    std::pair<int, std::string> fetch(const std::string& url) { return testing_support::fetchOnce(sender, url); }

    // The order of the members matters: `cdn` calls back into this clock, `sender` needs `cdn`,
    // and `urls` refers to `sender`, `abort` and the clock. Members are destroyed in reverse, so
    // none outlives what it refers to.
    test_support::ManualSystemClock systemClock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000))};
    test_support::ManualSteadyClock steadyClock;
    LocalCdn cdn;
    testing_support::CdnTestSender sender{cdn};
    fundamentals::AbortSignal abort;
    SecureUrlProvider urls{sender, abort, fundamentals::PauseSignal::nonPauseable_, systemClock};
    CdnMetrics metrics = CdnMetrics::install(steadyClock, fundamentals::ProductId("1207"), CdnMetrics::Build{},
                                             fundamentals::nullOpt, 4);
    // Builds the chain of download, file and chunk contexts: one file of 40 bytes holding one
    // chunk, which at 10 bytes each gives the sub-chunk indexes 0 to 3.
    std::shared_ptr<ChunkDownloadContext> chunkContext = MultiCdnEventCollector::instance().chunkDownloadPlanned(
        MultiCdnEventCollector::instance().fileDownloadPlanned(
            MultiCdnEventCollector::instance().downloadStarted(fundamentals::ProductId("1207")), "file.bin", 40, 1),
        40, 0, 4);
};

TEST_F(ChunkUrlProviderFixture, ThePoolIsFetchedOnceAndEachChoiceIsRecorded)
{
    answerSecureLink({{0, 1, 5}, {1, 1, 5}});
    // The object has 40 bytes, the length of the planned chunk.
    cdn.putObject(chunkUrlObjectPath, "0123456789abcdefghijklmnopqrstuvwxyz0123");
    service_library::LogCapture log(8, {"MultiCdn"});
    const std::string first = lookUp(0);
    const std::string second = lookUp(1);
    EXPECT_EQ(cdn.contentService().hits("/products/1207/secure_link"), 1U);
    for (const std::string& url : {first, second}) {
        EXPECT_THAT(url, testing::EndsWith("/content-system/v2/store/1207/01/23/0123456789abcdef"));
        EXPECT_EQ(fetch(url).first, 200);
    }
    const auto records = metrics.metrics();
    // Both CDNs have the same priority, so the two look-ups may choose the same host or different
    // ones; one record or two are both right.
    EXPECT_GE(records.size(), 1U);
    for (const auto& [host, record] : records) {
        EXPECT_TRUE(host == "127.0.0.2" || host == "127.0.0.3") << host;
        EXPECT_EQ(record.priority(), 1U);
        EXPECT_EQ(record.maximumFailureCount(), 5U);
    }
    EXPECT_EQ(log.count("\"eventType\" : \"subChunkCdnChoosen\""), 2U);
}

// A CDN that left the pool for its answers (404s) is asked again once the wait for the network
// begins, as it may serve while the one left stalls: the sub-chunk's next request goes to it.
TEST_F(ChunkUrlProviderFixture, ACdnLeftForItsAnswersIsAskedAgainWhenTheWaitBegins)
{
    // The primary tolerates no failure, so its first one removes it; the second entry is marked as
    // a fallback and has a maximum of 1.
    const std::string urlsJson = cdn.cdnEntryJson(0, "/content-system/v2/store/1207", 1, 0) + ", " +
                                 cdn.cdnEntryJson(1, "/content-system/v2/store/1207", 1, 1, true);
    cdn.contentService().on("/products/1207/secure_link", [urlsJson](const auto&) {
        return ScriptedResponse::json(200, "{\"urls\": [" + urlsJson + "]}");
    });
    service_library::LogCapture log(8, {"MultiCdn"});
    const std::string range = "bytes=0-9";
    auto& provider = urls.provider(3);
    const auto failAs = [&](multi_cdn::CdnFailureKind kind) {
        return provider.receivedError(fundamentals::ProductId("1207"), chunkUrlHash, "file.bin", range, subChunk(0),
                                      kind);
    };
    EXPECT_THAT(lookUp(0), testing::HasSubstr("127.0.0.2")) << "the primary first";
    failAs(multi_cdn::CdnFailureKind::Answer);  // its 404 exceeds its maximum of none
    EXPECT_TRUE(log.contains("Max retries count (0) for CDN 'cdn-a' reached."));
    EXPECT_THAT(lookUp(0, true), testing::HasSubstr("127.0.0.3")) << "only the fallback is left";
    // A single failure does not exceed the fallback's maximum of 1. The wait begins because this
    // failure is a stall and the primary is already out of the pool.
    const multi_cdn::CdnFailureOutcome outcome = failAs(multi_cdn::CdnFailureKind::Transport);
    EXPECT_TRUE(outcome.everyCdnDown) << "the fallback stalls and no CDN answered: the wait begins";
    EXPECT_TRUE(log.contains("CDN 'cdn-a', left for its answers, is asked again."));
    EXPECT_THAT(lookUp(0, true), testing::HasSubstr("127.0.0.2")) << "the primary is asked again";
}

TEST_F(ChunkUrlProviderFixture, ACdnFailingTooOftenLeavesThePoolAndStaysOut)
{
    // With a maximum of 2 the CDN survives failures one and two (2 is not more than 2) and is
    // removed at the third.
    answerSecureLink({{0, 1, 2}});
    auto reports = std::make_shared<problem_reports::RecordingProblemReportTransport>();
    problem_reports::ProblemReportSender::instance().setTransportForTesting(reports);
    problem_reporter::legacy::ProblemReporter::Instance().setCoolDownClockForTesting(nullptr);
    service_library::LogCapture log(8, {"MultiCdn"});
    lookUp(0);
    fail(0);
    lookUp(0, true);
    fail(0);
    lookUp(0, true);
    fail(0);  // the third counted failure exceeds the maximum of 2
    EXPECT_TRUE(log.contains("Max retries count (2) for CDN 'cdn-a' reached. It will be removed from the pool."));
    // Removal is a single event: one log entry and one problem report, however many failures led
    // to it.
    EXPECT_EQ(log.count("\"eventType\" : \"cdnRemoved\""), 1U);
    ASSERT_EQ(reports->reports().size(), 1U);
    EXPECT_EQ(reports->reports()[0].type(), "CDN-Removed-From-MultiCDN-Pool");
    EXPECT_EQ(reports->reports()[0].properties().at("cdn"), "cdn-a");
    EXPECT_EQ(reports->reports()[0].properties().at("productId"), "1207");
    // An empty pool is not fetched anew by a retry; the caller gets RetriesCountReached, which is
    // a different error from the one after an expiry below.
    try {
        lookUp(0, true);
        ADD_FAILURE() << "no error";
    } catch (const content_system_base::RetriesCountReached& e) {
        EXPECT_EQ(e.message(), "Retries count reached for all multiCDNs");
    }
    // Expiry makes the provider fetch the secure link again. The answer names the same CDN, which
    // stays excluded, so the new pool has nothing to offer and the errors are now
    // ServerProblemError.
    urls.provider(3).secureUrlExpired(fundamentals::ProductId("1207"));
    EXPECT_THROW(fail(0), ServerProblemError);
    try {
        lookUp(1);
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "CDN has not been chosen for the hash " + chunkUrlHash);
    }
    // One fetch for the first look-up and one after the expiry: the failed calls in between and
    // afterwards cause no further requests.
    EXPECT_EQ(cdn.contentService().hits("/products/1207/secure_link"), 2U);
    // A failure for a sub-chunk without a chosen CDN is ignored, where fail(0) above threw.
    EXPECT_NO_THROW(fail(3));  // never looked up
}

TEST_F(ChunkUrlProviderFixture, RetriesDrawAmongTheCdnsThatHaveNotFailedTheSubChunk)
{
    // The maximum of 50 is far above the ten failures reported below, so neither CDN can leave the
    // pool and a change of host can come only from the retry rule.
    answerSecureLink({{0, 1, 50}, {1, 1, 50}});
    service_library::LogCapture log(8, {"MultiCdn"});
    EXPECT_FALSE(lookUp(2, true).empty());  // never looked up: a first look-up, reported to the log
    EXPECT_EQ(log.count("subChunkCdnChoosen"), 1U);
    // A retry that drew evenly from both CDNs would pick the failed one half the time and pass ten
    // rounds by luck about once in 1024 runs.
    for (int round = 0; round < 10; ++round) {
        const std::string first = lookUp(0);
        fail(0);
        const std::string retried = lookUp(0, true);
        EXPECT_NE(http::explodeUrl(first).endpoint.host, http::explodeUrl(retried).endpoint.host);
    }
    // One from the look-up before the loop and ten from the first look-ups in it; the ten real
    // retries do not log this event.
    EXPECT_EQ(log.count("subChunkCdnChoosen"), 11U);
}

TEST_F(ChunkUrlProviderFixture, APoolFetchThatFailsIsReported)
{
    // The request succeeds but the body has no "urls", so the error carries status 200. The
    // generation and build in its message are the arguments lookUp() passes.
    cdn.contentService().on("/products/1207/secure_link",
                            [](const auto&) { return ScriptedResponse::json(200, R"({"nothing": []})"); });
    try {
        lookUp(0);
        ADD_FAILURE() << "no error";
    } catch (const ServerProblemError& e) {
        EXPECT_EQ(e.message(), "Fetching CDNs data failed, while looking up for url. Couldn't retrieve CDN for: "
                               "productID 1207, generation 2 and buildID 5.");
        EXPECT_EQ(e.httpStatus(), 200);
    }
}

class SignedChunkUrlFixture : public ChunkUrlProviderFixture {
protected:
    // Static, because it is called to make the base's argument, before any part of this object
    // exists. Its single endpoint takes index 0, so answerSecureLink() with index 0 names the
    // signing CDN.
    static LocalCdn::Options signedOptions()
    {
        LocalCdn::Options options;
        options.endpoints = {{"signed", "127.0.0.4", true, false}};
        return options;
    }
    SignedChunkUrlFixture() : ChunkUrlProviderFixture(signedOptions()) {}
};

TEST_F(SignedChunkUrlFixture, TheChunkTokenIsMadeOnceAndAcceptedByTheCdn)
{
    answerSecureLink({{0, 1, 5}});
    cdn.putObject(chunkUrlObjectPath, "signed chunk bytes");
    service_library::LogCapture log(8, {"MultiCdn"});
    const std::string first = lookUp(0);
    const std::string second = lookUp(1);
    // The token belongs to the chunk, not to the sub-chunk: the second look-up finds the first
    // one's token, and with the clock standing still the URLs are identical. The byte range is not
    // part of the URL.
    EXPECT_EQ(first, second);
    EXPECT_EQ(fetch(first), std::make_pair(200, std::string("signed chunk bytes")));
    EXPECT_EQ(log.count("chunkTokenNotPresent"), 1U);
    EXPECT_EQ(log.count("chunkTokenGenerated"), 1U);
    EXPECT_EQ(log.count("chunkTokenReused"), 1U);

    // Exactly the life of a token. The first expires at 1900000900, which is now, so the look-up
    // makes a new one that expires at 1900001800.
    systemClock.advance(std::chrono::seconds(900));
    const std::string renewed = lookUp(2);
    EXPECT_EQ(log.count("chunkTokenExpired"), 1U);
    EXPECT_NE(renewed, first);
    // Moves the clock to 1900000901, past the first token's expiry, so the CDN refuses the old URL
    // while the renewed one still works.
    systemClock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fetch(first).first, 403);
    EXPECT_EQ(fetch(renewed).first, 200);
    chunkContext->clearTokens();
    EXPECT_EQ(log.count("chunkTokensCleared"), 1U);
}

TEST_F(ChunkUrlProviderFixture, RoutingByFileKindAndRetryBudgets)
{
    cdn.contentService().on("/products/1207/secure_link", [this](const auto&) {
        return ScriptedResponse::json(200, "{\"urls\": [" + cdn.cdnEntryJson(0, "/store", 1, 5) + "]}");
    });
    // A patch must be asked for under its own store: the secure link request carries the root
    // "/patches/store", seen percent-encoded in the query.
    const content_system_base::DiffPatchFile patch("m", fundamentals::nullOpt, "s", "a.bin", "t", "a.bin",
                                                   content_system_base::DiffPatchAlgorithm::Xdelta3,
                                                   fundamentals::nullOpt);
    const content_system_base::FileChunk chunk("12/path/file", chunkUrlHash, 10, "h", 10, 0, 0);
    SubChunkDownloadContext context = subChunk(0);
    urls.lookUpUrl(fundamentals::ProductId("1207"), true, 5, patch, chunk, 2, "bytes=0-9", context, metrics);
    const auto seen = cdn.contentService().requestsTo("/products/1207/secure_link");
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_THAT(seen[0].query, testing::HasSubstr("root=%2Fpatches%2Fstore"));

    content_system_base::ExtraFile extra("extra.zip", "m", fundamentals::nullOpt);
    // An extra file's chunk path is a complete URL and comes back unchanged, port included. The
    // metrics are kept by host name alone, without the port.
    const content_system_base::FileChunk extraChunk("https://extras.example:8443/a/b.zip", "x", 1, "h", 1, 0, 0);
    // The second look-up must not add generation 2 to the host's record again.
    for (int twice = 0; twice < 2; ++twice) {
        EXPECT_EQ(urls.lookUpUrl(fundamentals::ProductId("1207"), false, 5, extra, extraChunk, 2, "", context, metrics),
                  "https://extras.example:8443/a/b.zip");
    }
    EXPECT_EQ(metrics.metrics().count("extras.example"), 1U);
    EXPECT_EQ(std::as_const(metrics)["extras.example"].supportedGenerations(), std::vector<std::uint8_t>{2});

    // 50 does not lower the budget of slot 3 below its default of 200, while 500 raises it. Slots
    // 0 and 2 keep 200 in either case.
    urls.setMaxRetriesCount(50);
    EXPECT_EQ(urls.provider(3).defaultMaxRetriesCount(), 200U);
    urls.setMaxRetriesCount(500);
    for (const std::size_t slot : {1, 3, 4}) {
        EXPECT_EQ(urls.provider(slot).defaultMaxRetriesCount(), 500U);
    }
    EXPECT_EQ(urls.provider(0).defaultMaxRetriesCount(), 200U);
    EXPECT_EQ(urls.provider(2).defaultMaxRetriesCount(), 200U);
}

TEST(SubChunkRequests, RangesAndProperties)
{
    // The last byte is offset + size - 1: 0 + 1048576 - 1 = 1048575. An inclusive range cannot
    // express zero bytes, so size 0 yields no Range header at all.
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {0, 1048576, "bytes=0-1048575"}, {10, 1, "bytes=10-10"}, {0, 0, ""}};
    for (const auto& [offset, size, range] : cases) {
        const http::HttpRequest request = downloader::createEmptyFetchFilePartRequest(offset, size);
        EXPECT_EQ(downloader::requestRange(request), range);
        EXPECT_EQ(request.headers.count("Range"), range.empty() ? 0U : 1U);
        EXPECT_EQ(request.type(), http::HttpRequest::Type::GameDownload);
        EXPECT_EQ(request.priority, http::HttpRequest::Priority::Medium);
        EXPECT_EQ(request.authenticationMethod, http::HttpRequest::AuthenticationMethod::NoAuthentication);
        // Names under ".invalid" are reserved never to resolve, so a request sent before a CDN was
        // assigned cannot reach a real server.
        EXPECT_EQ(request.endpoint.host, "cdn-not-assigned.invalid");
        EXPECT_EQ(request.endpoint.scheme, http::Scheme::Http);
        EXPECT_FALSE(request.endpoint.port.has_value());
        EXPECT_EQ(request.acceptEncodings, 0U);
        EXPECT_FALSE(request.useETagCache);
    }
    http::HttpRequest lower = downloader::createEmptyFetchFilePartRequest(0, 0);
    // Header names are case-insensitive in HTTP, so the range must be found in this spelling too.
    lower.headers.emplace("range", "bytes=1-2");
    EXPECT_EQ(downloader::requestRange(lower), "bytes=1-2");
}

class SubChunkFillFixture : public ChunkUrlProviderFixture {
protected:
    // Makes a request that has no CDN yet: the look-up runs in fillRequest(). `failure` decides
    // between a first look-up (None) and a retry, and the offset gives the index, so 20 means
    // sub-chunk 2.
    http::HttpRequest request(downloader::PermanentDownloadFailureType failure, std::uint64_t offset = 0)
    {
        return downloader::createEmptyFetchFilePartRequest(
            provider, fundamentals::ProductId("1207"), 2, *file, file->chunks().front(), 5, failure, offset, 10,
            subChunk(offset / 10), [this](const std::string& host) { hosts.push_back(host); }, metrics);
    }

    // Separate from the fixture's `urls`, with a pool of its own. It is held by a shared pointer
    // so that a test can release it while a request made from it still exists.
    std::shared_ptr<SecureUrlProvider> provider =
        std::make_shared<SecureUrlProvider>(sender, abort, fundamentals::PauseSignal::nonPauseable_, systemClock);
    std::unique_ptr<content_system_base::GameFile> file = [] {
        auto made = test_files::game("file.bin", "m");
        made->addChunk("12/x/file", chunkUrlHash, 40, "h", 40, 0, 0);
        return made;
    }();
    // The hosts reported by the fill callback, in order; a fill that finds no CDN reports the
    // placeholder host.
    std::vector<std::string> hosts;
};

TEST_F(SubChunkFillFixture, FirstTriesRetriesAndProblems)
{
    answerSecureLink({{0, 1, 1}});
    http::HttpRequest first = request(downloader::PermanentDownloadFailureType::None);
    EXPECT_EQ(first.fillRequest(), http::HttpRequest::FillResult::Success);
    EXPECT_EQ(first.endpoint.host, "127.0.0.2");
    EXPECT_EQ(first.endpoint.port, cdn.endpoint(0).port());
    EXPECT_EQ(first.endpoint.scheme, http::Scheme::Https);
    // The request's path has no leading slash, hence the substr(1).
    EXPECT_EQ(first.path.toStdString(), chunkUrlObjectPath.substr(1));
    EXPECT_EQ(hosts, std::vector<std::string>{"127.0.0.2"});

    // A retry after a time-out asks for a retry look-up; the only CDN failed twice and left the
    // pool, which is exhausted.
    provider->receivedError(fundamentals::ProductId("1207"), *file, file->chunks().front(), 2, "bytes=0-9",
                            subChunk(0));
    provider->receivedError(fundamentals::ProductId("1207"), *file, file->chunks().front(), 2, "bytes=0-9",
                            subChunk(0));
    http::HttpRequest retried = request(downloader::PermanentDownloadFailureType::Timeout);
    // The provider's exception does not leave fillRequest(); it is turned into a result the sender
    // can act on.
    EXPECT_EQ(retried.fillRequest(), http::HttpRequest::FillResult::RetriesCountReached);
    EXPECT_EQ(hosts.back(), "cdn-not-assigned.invalid");

    // An aborted request is not given a CDN. Success together with the placeholder host means the
    // fill ended early, not that a server was found.
    http::HttpRequest aborted = request(downloader::PermanentDownloadFailureType::None, 10);
    aborted.currentState()->abort();
    EXPECT_EQ(aborted.fillRequest(), http::HttpRequest::FillResult::Success);
    EXPECT_EQ(aborted.endpoint.host, "cdn-not-assigned.invalid");

    http::HttpRequest orphan = request(downloader::PermanentDownloadFailureType::None, 20);
    // The request does not keep the provider alive. Filling it after the provider is gone must
    // neither crash nor fail; the host just stays unassigned.
    provider.reset();
    EXPECT_EQ(orphan.fillRequest(), http::HttpRequest::FillResult::Success);
    EXPECT_EQ(orphan.endpoint.host, "cdn-not-assigned.invalid");
    EXPECT_EQ(hosts.back(), "cdn-not-assigned.invalid");
}

// A 403 on the secure link means the user may not have the product, a 500 that the service is in
// trouble, and the fill result keeps the two apart.
TEST_F(SubChunkFillFixture, RefusedSecureLinksBecomeFillResults)
{
    cdn.contentService().on("/products/1207/secure_link", [](const auto&) { return ScriptedResponse::text(403, ""); });
    http::HttpRequest refused = request(downloader::PermanentDownloadFailureType::None);
    EXPECT_EQ(refused.fillRequest(), http::HttpRequest::FillResult::NotAuthorizedError);
    // Replaces the handler for the same path. The refused fetch left no pool behind, so the next
    // fill asks the service again and meets the 500.
    cdn.contentService().on("/products/1207/secure_link", [](const auto&) { return ScriptedResponse::text(500, ""); });
    http::HttpRequest broken = request(downloader::PermanentDownloadFailureType::None, 10);
    EXPECT_EQ(broken.fillRequest(), http::HttpRequest::FillResult::ServerProblemError);
}

}  // namespace
}  // namespace tolvan::content_system::internals
