#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/Stopwatch.h"
#include "http/internals/RequestContext.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvan::http::internals {

// Holds back requests to a place that signalled overload and releases them later. Called only
// with the transport's throttler mutex held; it never sends anything itself.
class RequestThrottler {
public:
    virtual ~RequestThrottler();
    // True when the throttler kept a copy of the request to send later.
    virtual bool throttleRequest(const RequestContext& context) = 0;
    // The kept requests that may go now; they leave the throttler.
    virtual std::vector<RequestContext> throttledRequestsReadyToSend() = 0;
    // A request received its reply.
    virtual void onFinishedRequest(const RequestContext& context) = 0;
};

// Asks its throttlers in order; the first that keeps a request hides it from the rest.
class AggregateRequestThrottler : public RequestThrottler {
public:
    void addRequestThrottler(std::unique_ptr<RequestThrottler> throttler);

    bool throttleRequest(const RequestContext& context) override;
    std::vector<RequestContext> throttledRequestsReadyToSend() override;
    void onFinishedRequest(const RequestContext& context) override;

private:
    std::vector<std::unique_ptr<RequestThrottler>> m_throttlers;
};

using RetryAfterTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
using RetryAfterGenerator = std::function<std::chrono::seconds()>;

// The state of one throttled key.
struct ThrottledRequests {
    explicit ThrottledRequests(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);

    std::deque<RequestContext> queue;
    std::unordered_set<std::uint64_t> dequeuedRequestIds;
    fundamentals::Optional<RetryAfterTime> retryAfter;
    fundamentals::Stopwatch stopwatch;
    bool waitingForControlRequest = false;
};

// Back-off per key: after a throttling reply the key waits until its retry-after time, then one
// control request goes, and after its reply the rest follow at the ramp of the throttler.
class BasicRequestThrottler : public RequestThrottler {
public:
    BasicRequestThrottler(const fundamentals::SimpleClock<std::chrono::steady_clock>& steadyClock,
                          const fundamentals::SimpleClock<std::chrono::system_clock>& systemClock,
                          RetryAfterGenerator retryAfterGenerator);

    bool throttleRequest(const RequestContext& context) override;
    std::vector<RequestContext> throttledRequestsReadyToSend() override;
    void onFinishedRequest(const RequestContext& context) override;

protected:
    virtual std::string throttledKey(const RequestContext& context) const = 0;
    virtual void onFailedRequest(const RequestContext& context, const std::string& key, ThrottledRequests* entry) = 0;
    virtual void onSuccessfulRequest(const RequestContext& context, const std::string& key, ThrottledRequests* entry);
    virtual std::size_t numberOfReadyRequestsToDequeue(std::chrono::milliseconds elapsed) const = 0;

    void throttleFurtherRequests(const std::string& key, const RequestContext& context);
    RetryAfterTime nowInSeconds() const;

private:
    bool shouldThrottleRequest(const RequestContext& context, const std::string& key) const;

    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_steadyClock;
    const fundamentals::SimpleClock<std::chrono::system_clock>& m_systemClock;
    std::unordered_map<std::string, ThrottledRequests> m_throttledRequests;
    RetryAfterGenerator m_retryAfterGenerator;
};

// Per host and path, for 429 and server errors other than 529; ramp of one request per 250 ms.
class EndpointRequestThrottler : public BasicRequestThrottler {
public:
    using BasicRequestThrottler::BasicRequestThrottler;

protected:
    std::string throttledKey(const RequestContext& context) const override;
    void onFailedRequest(const RequestContext& context, const std::string& key, ThrottledRequests* entry) override;
    std::size_t numberOfReadyRequestsToDequeue(std::chrono::milliseconds elapsed) const override;
};

// Per host, for 529; releases all waiting requests at once.
class ServiceOverloadRequestThrottler : public BasicRequestThrottler {
public:
    using BasicRequestThrottler::BasicRequestThrottler;

protected:
    std::string throttledKey(const RequestContext& context) const override;
    void onFailedRequest(const RequestContext& context, const std::string& key, ThrottledRequests* entry) override;
    std::size_t numberOfReadyRequestsToDequeue(std::chrono::milliseconds elapsed) const override;
};

// Uniform whole seconds in [min, max], from an engine seeded once from the random device.
RetryAfterGenerator createRandomRetryAfterGenerator(std::chrono::seconds min, std::chrono::seconds max);
// Uniform whole seconds from the settings' pause after a failure that names none
// ("throttledRequestPauseSeconds", 30 s) to twice it, the setting read at every failure.
RetryAfterGenerator createSettingsRetryAfterGenerator();

// The longest back-off a "Retry-After" value can ask for; a delay beyond it (either way) counts as
// this long, so that every time of the throttler stays within what its clocks can represent.
inline constexpr std::chrono::seconds longestRetryAfterDelay{std::chrono::hours(1)};

// The time of a "Retry-After" value in delay seconds, the delay saturated at the longest back-off;
// empty (and logged) for anything else.
fundamentals::Optional<RetryAfterTime> parseRetryAfter(const std::string& value, RetryAfterTime now);

}  // namespace tolvan::http::internals
