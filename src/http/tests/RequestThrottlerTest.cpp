#include "http/internals/RequestThrottler.h"

#include "service_library/LogCapture.h"
#include "test_support/ManualClock.h"

#include <gmock/gmock.h>

namespace tolvan::http::internals {
namespace {

using namespace std::chrono_literals;

HttpRequest throttledRequest(const std::string& host, const std::string& path)
{
    HttpRequest request(HttpRequest::AuthenticationMethod::NoAuthentication, HttpRequest::Type::Normal,
                        HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint = ServiceEndpoint{Scheme::Https, host, 443};
    request.path = QString::fromStdString(path);
    return request;
}

RequestContext throttledContext(const std::string& host, const std::string& path)
{
    return RequestContext::create(throttledRequest(host, path), nullptr);
}

RequestContext answered(RequestContext context, int status, const std::string& retryAfter = {})
{
    context.response.statusCode = toHttpStatusCode(status);
    if (!retryAfter.empty()) {
        context.response.headers.emplace("Retry-After", retryAfter);
    }
    return context;
}

// Both throttlers as the transport combines them, on manual clocks and a fixed generator.
class RequestThrottlerFixture : public testing::Test {
protected:
    RequestThrottlerFixture()
    {
        systemClock.set(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        throttler.addRequestThrottler(
            std::make_unique<ServiceOverloadRequestThrottler>(steadyClock, systemClock, [] { return 45s; }));
        throttler.addRequestThrottler(
            std::make_unique<EndpointRequestThrottler>(steadyClock, systemClock, [] { return 45s; }));
    }

    void advance(std::chrono::milliseconds by)
    {
        steadyClock.advance(by);
        systemClock.advance(by);
    }

    test_support::ManualSteadyClock steadyClock;
    test_support::ManualSystemClock systemClock;
    AggregateRequestThrottler throttler;
};

TEST_F(RequestThrottlerFixture, A429BacksOffOnePathForItsRetryAfterThenSendsOneControlRequest)
{
    throttler.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 429, "120"));
    const RequestContext first = throttledContext("e.invalid", "p");
    const RequestContext second = throttledContext("e.invalid", "p");
    EXPECT_TRUE(throttler.throttleRequest(first));
    EXPECT_TRUE(throttler.throttleRequest(second));
    EXPECT_FALSE(throttler.throttleRequest(throttledContext("e.invalid", "other")));

    advance(119s);
    EXPECT_TRUE(throttler.throttledRequestsReadyToSend().empty());
    advance(1s);
    const std::vector<RequestContext> control = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control.front().requestId, first.requestId);
    EXPECT_FALSE(throttler.throttleRequest(control.front()));
    for (int pass = 0; pass < 5; ++pass) {
        advance(1s);
        EXPECT_TRUE(throttler.throttledRequestsReadyToSend().empty());
    }

    // After the control request's success the rest follow at one request per 250 ms.
    throttler.onFinishedRequest(answered(control.front(), 200));
    advance(249ms);
    EXPECT_TRUE(throttler.throttledRequestsReadyToSend().empty());
    advance(1ms);
    const std::vector<RequestContext> ramp = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(ramp.size(), 1u);
    EXPECT_EQ(ramp.front().requestId, second.requestId);
    // The key's entry is gone once its queue is empty: new requests go at once.
    EXPECT_FALSE(throttler.throttleRequest(throttledContext("e.invalid", "p")));
}

TEST_F(RequestThrottlerFixture, TheRampReleasesElapsedOver250Requests)
{
    throttler.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 503, "1"));
    std::vector<RequestContext> kept;
    for (int index = 0; index < 6; ++index) {
        kept.push_back(throttledContext("e.invalid", "p"));
        EXPECT_TRUE(throttler.throttleRequest(kept.back()));
    }
    advance(1s);
    const std::vector<RequestContext> control = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(control.size(), 1u);
    throttler.onFinishedRequest(answered(control.front(), 200));
    advance(600ms);
    EXPECT_EQ(throttler.throttledRequestsReadyToSend().size(), 2u);
    EXPECT_EQ(throttler.throttledRequestsReadyToSend().size(), 2u);
    EXPECT_EQ(throttler.throttledRequestsReadyToSend().size(), 1u);
}

TEST_F(RequestThrottlerFixture, ANotFoundControlRequestLetsTheNextControlRequestGo)
{
    throttler.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 500, "1"));
    const RequestContext first = throttledContext("e.invalid", "p");
    const RequestContext second = throttledContext("e.invalid", "p");
    EXPECT_TRUE(throttler.throttleRequest(first));
    EXPECT_TRUE(throttler.throttleRequest(second));
    advance(1s);
    const std::vector<RequestContext> control = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(control.size(), 1u);
    throttler.onFinishedRequest(answered(control.front(), 404));
    const std::vector<RequestContext> next = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next.front().requestId, second.requestId);
}

TEST_F(RequestThrottlerFixture, A529BlocksTheWholeHostAndHidesRequestsFromTheEndpointThrottler)
{
    throttler.onFinishedRequest(answered(throttledContext("h.invalid", "a"), 503, "100"));
    throttler.onFinishedRequest(answered(throttledContext("h.invalid", "b"), 529, "10"));
    const RequestContext toA = throttledContext("h.invalid", "a");
    const RequestContext toC = throttledContext("h.invalid", "c");
    EXPECT_TRUE(throttler.throttleRequest(toA));
    EXPECT_TRUE(throttler.throttleRequest(toC));
    EXPECT_FALSE(throttler.throttleRequest(throttledContext("other.invalid", "a")));

    advance(10s);
    const std::vector<RequestContext> control = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control.front().requestId, toA.requestId);
    // Released by the host's throttler, the request now meets the back-off of its path.
    EXPECT_TRUE(throttler.throttleRequest(control.front()));

    // Any answer other than 529 ends the host's back-off and releases all it kept.
    throttler.onFinishedRequest(answered(throttledContext("h.invalid", "z"), 503, "1"));
    const std::vector<RequestContext> released = throttler.throttledRequestsReadyToSend();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released.front().requestId, toC.requestId);
}

TEST_F(RequestThrottlerFixture, UnusableRetryAfterValuesFallBackToTheGenerator)
{
    for (const std::string value : {"soon", "10s", "Wed, 21 Oct 2015 07:28:00 GMT"}) {
        service_library::LogCapture capture;
        AggregateRequestThrottler local;
        local.addRequestThrottler(
            std::make_unique<EndpointRequestThrottler>(steadyClock, systemClock, [] { return 45s; }));
        local.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 429, value));
        EXPECT_TRUE(capture.contains("Retry-After")) << value;
        EXPECT_TRUE(local.throttleRequest(throttledContext("e.invalid", "p")));
        advance(44s);
        EXPECT_TRUE(local.throttledRequestsReadyToSend().empty()) << value;
        advance(1s);
        EXPECT_EQ(local.throttledRequestsReadyToSend().size(), 1u) << value;
    }
}

TEST(RetryAfterTest, DelaySecondsAreParsedOnWholeSeconds)
{
    const RetryAfterTime now{std::chrono::seconds(1000)};
    EXPECT_EQ(*parseRetryAfter("2", now), RetryAfterTime(std::chrono::seconds(1002)));
    EXPECT_EQ(*parseRetryAfter(" -5", now), RetryAfterTime(std::chrono::seconds(995)));
    EXPECT_FALSE(parseRetryAfter("", now).hasValue());
    EXPECT_FALSE(parseRetryAfter("2x", now).hasValue());
    EXPECT_FALSE(parseRetryAfter("99999999999999999999", now).hasValue());

    // 503 with "Retry-After: 2" at 10:00:00.900 backs off until 10:00:02.
    test_support::ManualSteadyClock steady;
    test_support::ManualSystemClock system(std::chrono::system_clock::time_point(36'000'900ms));
    EndpointRequestThrottler throttler(steady, system, [] { return 45s; });
    throttler.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 503, "2"));
    EXPECT_TRUE(throttler.throttleRequest(throttledContext("e.invalid", "p")));
    system.set(std::chrono::system_clock::time_point(36'001'999ms));
    EXPECT_TRUE(throttler.throttledRequestsReadyToSend().empty());
    system.set(std::chrono::system_clock::time_point(36'002'000ms));
    EXPECT_EQ(throttler.throttledRequestsReadyToSend().size(), 1u);
}

// Delays beyond the longest back-off count as that long, either way, so the times stay within what
// the clocks hold and the throttler's comparisons and log lines work on them.
TEST(RetryAfterTest, HugeDelaysSaturateAtTheLongestBackOff)
{
    const RetryAfterTime now{std::chrono::seconds(1'700'000'000)};
    struct Row {
        const char* value;
        RetryAfterTime expected;
    };
    const std::vector<Row> rows = {
        {"3600", now + 3600s},
        {"3601", now + longestRetryAfterDelay},
        {"9999999999", now + longestRetryAfterDelay},
        {"9223372036854775807", now + longestRetryAfterDelay},
        {"-9223372036854775808", now - longestRetryAfterDelay},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(*parseRetryAfter(row.value, now), row.expected) << row.value;
    }

    for (const char* value : {"9999999999", "9223372036854775807", "-9223372036854775808"}) {
        test_support::ManualSteadyClock steady;
        test_support::ManualSystemClock system(
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
        service_library::LogCapture capture;
        EndpointRequestThrottler throttler(steady, system, [] { return 45s; });
        throttler.onFinishedRequest(answered(throttledContext("e.invalid", "p"), 429, value));
        EXPECT_TRUE(capture.contains("is beyond the longest back-off; waiting ")) << value;
        const bool future = value[0] != '-';
        EXPECT_EQ(throttler.throttleRequest(throttledContext("e.invalid", "p")), future) << value;
        if (future) {
            system.advance(longestRetryAfterDelay - 1s);
            EXPECT_TRUE(throttler.throttledRequestsReadyToSend().empty()) << value;
            system.advance(1s);
            EXPECT_EQ(throttler.throttledRequestsReadyToSend().size(), 1u) << value;
        }
    }
}

TEST(RetryAfterTest, TheRandomGeneratorStaysWithinItsBounds)
{
    const RetryAfterGenerator generator = createRandomRetryAfterGenerator(30s, 60s);
    bool sawLow = false;
    bool sawHigh = false;
    for (int draw = 0; draw < 2000; ++draw) {
        const std::chrono::seconds value = generator();
        ASSERT_GE(value, 30s);
        ASSERT_LE(value, 60s);
        sawLow = sawLow || value == 30s;
        sawHigh = sawHigh || value == 60s;
    }
    EXPECT_TRUE(sawLow && sawHigh);
}

}  // namespace
}  // namespace tolvan::http::internals
