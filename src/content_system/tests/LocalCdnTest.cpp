#include "content_system/tests/CdnTestSupport.h"
#include "fundamentals/AbortSignal.h"
#include "http/SynchronousRequest.h"

#include <gmock/gmock.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace tolvan::content_system {
namespace {

using test_support::CdnFault;
using test_support::LocalCdn;
using LocalCdnOutcome = std::tuple<http::synchronous_request::RequestState, int, std::string>;

class LocalCdnFixture : public testing::Test {
protected:
    static LocalCdn::Options options()
    {
        LocalCdn::Options options;
        options.endpoints.push_back({"whole", "127.0.0.5", false, true});
        return options;
    }

    LocalCdnOutcome get(std::size_t endpoint, const std::string& path, const std::string& range,
                        std::chrono::seconds timeout = std::chrono::seconds(10))
    {
        http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                                  http::HttpRequest::Type::GameDownload, http::HttpRequest::Priority::Medium);
        request.method = http::HttpMethod::Get;
        request.followRedirects = false;
        request.timeout = timeout;
        request.acceptEncodings = 0;
        const http::ExplodedUrl url = http::explodeUrl(cdn.baseUrl(endpoint) + path);
        request.endpoint = url.endpoint;
        request.path = url.path;
        if (!range.empty()) {
            request.headers.replace("Range", range);
        }
        http::HttpResponse response;
        const auto state = http::synchronous_request::makeRequest(
            sender, request, response, http::synchronous_request::RetryPolicy::OnlyOnce,
            fundamentals::AbortSignal::nonAbortable_, fundamentals::stdChronoClock);
        return {state, response.statusCode ? static_cast<int>(*response.statusCode) : 0,
                response.content.toStdString()};
    }

    LocalCdn cdn{options()};
    testing_support::CdnTestSender sender{cdn};
    const std::string object = "0123456789abcdefghijklmnopqrstuvwxyz";
};

TEST_F(LocalCdnFixture, ExactRangesWholeObjectsAndCounts)
{
    using http::synchronous_request::RequestState;
    cdn.putObject("/o", object);
    EXPECT_EQ(get(0, "/o", "bytes=10-19"), LocalCdnOutcome(RequestState::Ready, 206, "abcdefghij"));
    EXPECT_EQ(get(1, "/o", ""), LocalCdnOutcome(RequestState::Ready, 200, object));
    EXPECT_EQ(get(3, "/o", "bytes=10-19"), LocalCdnOutcome(RequestState::Ready, 200, object));
    EXPECT_EQ(std::get<1>(get(2, "/missing", "")), 404);
    EXPECT_EQ(cdn.served(0, "/o", "bytes=10-19"), 1);
    EXPECT_EQ(cdn.served(0, "/o", ""), 0);
    EXPECT_EQ(cdn.servedAnywhere("/o"), 3);
}

TEST_F(LocalCdnFixture, ScriptedFaultsHitOnlyTheirAttempt)
{
    using http::synchronous_request::RequestState;
    cdn.putObject("/o", object);
    const std::string range = "bytes=0-9";
    const std::vector<std::pair<CdnFault, int>> statuses = {
        {CdnFault::Status404, 404}, {CdnFault::Status403, 403}, {CdnFault::Status307, 307}};
    int attempt = 0;
    for (const auto& [fault, status] : statuses) {
        cdn.scriptFault(0, "/o", range, ++attempt, fault);
        EXPECT_EQ(std::get<1>(get(0, "/o", range)), status);
    }
    cdn.scriptFault(0, "/o", range, ++attempt, CdnFault::OneByteFlipped);
    const auto flipped = get(0, "/o", range);
    EXPECT_EQ(std::get<1>(flipped), 206);
    ASSERT_EQ(std::get<2>(flipped).size(), 10U);
    EXPECT_NE(std::get<2>(flipped), "0123456789");
    // The network stack sends a request once more by itself when its connection breaks before an
    // answer; a lasting reset is scripted for both sends. A time-out is not sent again.
    cdn.scriptFault(0, "/o", range, ++attempt, CdnFault::OneByteShort);
    EXPECT_NE(get(0, "/o", range), LocalCdnOutcome(RequestState::Ready, 206, "0123456789"));
    attempt = cdn.served(0, "/o", range);
    cdn.scriptFault(0, "/o", range, attempt + 1, CdnFault::ConnectionReset);
    cdn.scriptFault(0, "/o", range, attempt + 2, CdnFault::ConnectionReset);
    EXPECT_EQ(std::get<0>(get(0, "/o", range)), RequestState::Failed);
    const int stalled = cdn.served(0, "/o", range) + 1;
    cdn.scriptFault(0, "/o", range, stalled, CdnFault::Stall);
    // A request may fail before it reaches the CDN (on a connection the resets above left broken),
    // which leaves the stall to the next one; and on a busy machine the stalled request may reach
    // the CDN only after the client gave up, so the next request must not take its place.
    for (int sent = 0; sent < 5 && cdn.served(0, "/o", range) < stalled; ++sent) {
        EXPECT_EQ(std::get<0>(get(0, "/o", range, std::chrono::seconds(2))), RequestState::Failed);
        const auto arrivalDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (cdn.served(0, "/o", range) < stalled && std::chrono::steady_clock::now() < arrivalDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(cdn.served(0, "/o", range), stalled);
    cdn.releaseStalls();
    // The next attempt has no fault. (A stalled request that reached the CDN only after the client
    // gave up is counted late, so the count is checked as a lower bound.)
    attempt = cdn.served(0, "/o", range);
    // The released answer ends the stalled connection; a request the network stack had just put on
    // it fails before it reaches the CDN, which is no fault of the CDN's script. Such a request is
    // sent again; one that reached the CDN must be answered whole.
    auto next = get(0, "/o", range);
    for (int resend = 0;
         resend < 3 && std::get<0>(next) == RequestState::Failed && cdn.served(0, "/o", range) == attempt; ++resend) {
        next = get(0, "/o", range);
    }
    EXPECT_EQ(next, LocalCdnOutcome(RequestState::Ready, 206, "0123456789"));
    EXPECT_GE(cdn.served(0, "/o", range), attempt + 1);

    // Last, on a path of its own: the HTTP layer holds a path back for a while after a 5xx.
    cdn.putObject("/five", object);
    cdn.scriptFault(2, "/five", "", 1, CdnFault::Status500);
    EXPECT_EQ(std::get<1>(get(2, "/five", "")), 500);
}

TEST_F(LocalCdnFixture, TheObserverSeesEveryRequestBeforeItsAnswerAndTheCountsListThem)
{
    cdn.putObject("/o", object);
    std::vector<std::pair<int, int>> seen;
    cdn.observeServed([&](int servedSoFar) { seen.emplace_back(servedSoFar, cdn.served(0, "/o", "bytes=0-3")); });
    get(0, "/o", "bytes=0-3");
    get(0, "/o", "bytes=0-3");
    get(1, "/missing", "");
    cdn.observeServed(nullptr);
    get(0, "/o", "bytes=4-5");
    // The count of the request itself is in place when the observer runs.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 2}}));
    EXPECT_EQ(
        cdn.servedCounts(),
        (LocalCdn::ServedCounts{{{0, "/o", "bytes=0-3"}, 2}, {{1, "/missing", ""}, 1}, {{0, "/o", "bytes=4-5"}, 1}}));
}

TEST_F(LocalCdnFixture, AFaultByRequestNumberHitsThatRequestWhereverItGoesAndTheRequestObserverSeesEach)
{
    cdn.putObject("/o", object);
    cdn.putObject("/p", object);
    cdn.scriptFaultOfRequest(2, CdnFault::Status404);
    // A fault of the endpoint, path, range and attempt wins over the number.
    cdn.scriptFault(0, "/o", "bytes=0-3", 2, CdnFault::Status403);
    cdn.scriptFaultOfRequest(3, CdnFault::Status404);
    std::vector<std::tuple<int, std::size_t, std::string>> seen;
    std::mutex seenMutex;
    cdn.observeRequests([&](int servedSoFar, std::size_t endpoint, const test_support::RecordedRequest& request) {
        const std::lock_guard guard(seenMutex);
        seen.emplace_back(servedSoFar, endpoint, request.path);
    });
    EXPECT_EQ(std::get<1>(get(0, "/o", "bytes=0-3")), 206);
    EXPECT_EQ(std::get<1>(get(1, "/p", "bytes=0-3")), 404);
    EXPECT_EQ(std::get<1>(get(0, "/o", "bytes=0-3")), 403);
    EXPECT_EQ(std::get<1>(get(1, "/p", "bytes=0-3")), 206);
    cdn.observeRequests(nullptr);
    EXPECT_EQ(std::get<1>(get(0, "/o", "")), 200);
    const std::lock_guard guard(seenMutex);
    EXPECT_EQ(seen, (std::vector<std::tuple<int, std::size_t, std::string>>{
                        {1, 0, "/o"}, {2, 1, "/p"}, {3, 0, "/o"}, {4, 1, "/p"}}));
}

}  // namespace
}  // namespace tolvan::content_system
