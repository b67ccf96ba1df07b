/*
 * Holds back requests to a server that has asked for a pause and releases them step by step once
 * it recovers. Requests are grouped by a key: host plus path for the endpoint throttler, host
 * alone for the service overload one. A failed response sets a retry time for its key, later
 * requests for that key are queued, and once the time has passed a single control request is let
 * out to probe the server. Its outcome, reported through onFinishedRequest, either sets a new
 * retry time or opens the queue. Released requests are remembered by id, so they pass when they
 * are offered to throttleRequest again.
 */
#include "http/internals/RequestThrottler.h"

#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/RandomNumberGenerator.h"
#include "http/LogChannels.h"
#include "preferences/ConfigPreferences.h"
#include "service_library/Logger.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tolvan::http::internals {
namespace {

using service_library::Logger;

std::string throttlerTimeText(const RetryAfterTime& time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    return fmt::format("{:%F %TT%z}", fmt::localtime(seconds));
}

std::string throttlerOptionalTimeText(const fundamentals::Optional<RetryAfterTime>& time)
{
    return time.hasValue() ? throttlerTimeText(*time) : std::string("null");
}

}  // namespace

RequestThrottler::~RequestThrottler() = default;

void AggregateRequestThrottler::addRequestThrottler(std::unique_ptr<RequestThrottler> throttler)
{
    m_throttlers.push_back(std::move(throttler));
}

// A true result means that a throttler has put the request in its own queue. any_of stops at the
// first one that does, so a request is never queued twice, and throttlers added earlier get the
// first say.
bool AggregateRequestThrottler::throttleRequest(const RequestContext& context)
{
    return std::any_of(m_throttlers.begin(), m_throttlers.end(),
                       [&context](const auto& throttler) { return throttler->throttleRequest(context); });
}

std::vector<RequestContext> AggregateRequestThrottler::throttledRequestsReadyToSend()
{
    std::vector<RequestContext> ready;
    for (const auto& throttler : m_throttlers) {
        std::vector<RequestContext> released = throttler->throttledRequestsReadyToSend();
        std::move(released.begin(), released.end(), std::back_inserter(ready));
    }
    return ready;
}

// Unlike throttling, a result goes to every throttler, since each keeps its own entries and
// decides for itself whether the response matters.
void AggregateRequestThrottler::onFinishedRequest(const RequestContext& context)
{
    for (const auto& throttler : m_throttlers) {
        throttler->onFinishedRequest(context);
    }
}

ThrottledRequests::ThrottledRequests(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : stopwatch(clock)
{
}

BasicRequestThrottler::BasicRequestThrottler(const fundamentals::SimpleClock<std::chrono::steady_clock>& steadyClock,
                                             const fundamentals::SimpleClock<std::chrono::system_clock>& systemClock,
                                             RetryAfterGenerator retryAfterGenerator)
    : m_steadyClock(steadyClock), m_systemClock(systemClock), m_retryAfterGenerator(std::move(retryAfterGenerator))
{
}

// Drops the fraction of a second: 10.9 s becomes 10 s, the resolution in which retry times are
// kept.
RetryAfterTime BasicRequestThrottler::nowInSeconds() const
{
    return std::chrono::time_point_cast<std::chrono::seconds>(m_systemClock.now());
}

bool BasicRequestThrottler::shouldThrottleRequest(const RequestContext& context, const std::string& key) const
{
    const auto found = m_throttledRequests.find(key);
    if (found == m_throttledRequests.end()) {
        return false;
    }
    const ThrottledRequests& entry = found->second;
    // This check must come before the queue check. A request released while others still wait
    // would otherwise go straight back to the end of the queue.
    if (entry.dequeuedRequestIds.contains(context.requestId)) {
        return false;
    }
    // While older requests wait, new ones line up behind them even if the retry time has passed,
    // which keeps the order of arrival.
    if (!entry.queue.empty()) {
        return true;
    }
    if (!entry.retryAfter.hasValue()) {
        return false;
    }
    return m_systemClock.now() < *entry.retryAfter;
}

bool BasicRequestThrottler::throttleRequest(const RequestContext& context)
{
    const std::string key = throttledKey(context);
    if (!shouldThrottleRequest(context, key)) {
        return false;
    }
    // at() cannot throw here, because shouldThrottleRequest returns true only for a key that has
    // an entry.
    ThrottledRequests& entry = m_throttledRequests.at(key);
    Logger::ChannelInfo(httpTrafficChannel,
                        "Throttling request [{}] for '{}': retry after={}, queue size={}, waiting for control "
                        "request={}",
                        context.requestId, key, throttlerOptionalTimeText(entry.retryAfter), entry.queue.size(),
                        entry.waitingForControlRequest);
    entry.queue.push_back(context);
    return true;
}

// Works in two modes per key. With a retry time set, at most one control request leaves, and no
// other until a response for the key comes in. Without one, the queue drains at the rate given by
// numberOfReadyRequestsToDequeue. The caller owns the returned requests, as they are no longer
// queued here.
std::vector<RequestContext> BasicRequestThrottler::throttledRequestsReadyToSend()
{
    std::vector<RequestContext> ready;
    const auto now = m_systemClock.now();
    for (auto& [key, entry] : m_throttledRequests) {
        if (entry.retryAfter.hasValue()) {
            if (now < *entry.retryAfter || entry.waitingForControlRequest) {
                Logger::Trace("Skipping dequeuing requests for '{}': retry after={}, waiting for control request={}",
                              key, throttlerTimeText(*entry.retryAfter), entry.waitingForControlRequest);
            } else if (!entry.queue.empty()) {
                RequestContext control = std::move(entry.queue.front());
                entry.queue.pop_front();
                Logger::Info("Dequeuing a control request [{}] for '{}' after being throttled.", control.requestId,
                             key);
                entry.dequeuedRequestIds.insert(control.requestId);
                entry.waitingForControlRequest = true;
                ready.push_back(std::move(control));
            } else {
                Logger::Trace("Skipping dequeuing requests for '{}', because there are none.", key);
            }
            // The retry time stays set after the control request has left; only a result passed to
            // onFinishedRequest can clear it and start the draining below.
            continue;
        }
        // The stopwatch runs from the last finished response and is not restarted by a release, so
        // the allowance grows until the next response arrives.
        const std::size_t count =
            std::min(entry.queue.size(), numberOfReadyRequestsToDequeue(entry.stopwatch.elapsed()));
        for (std::size_t index = 0; index < count; ++index) {
            // The id has to be read before the next line moves the request out of the queue.
            entry.dequeuedRequestIds.insert(entry.queue.front().requestId);
            ready.push_back(std::move(entry.queue.front()));
            entry.queue.pop_front();
        }
        Logger::Info("Dequeued {} ready request(s) for '{}'.", count, key);
    }
    // An entry with a retry time is kept even when its queue is empty, because it still has to
    // hold back new requests. Dropping the others also drops their released ids, which are not
    // needed: a key without an entry throttles nothing.
    std::erase_if(m_throttledRequests,
                  [](const auto& item) { return item.second.queue.empty() && !item.second.retryAfter.hasValue(); });
    return ready;
}

void BasicRequestThrottler::onFinishedRequest(const RequestContext& context)
{
    const std::string key = throttledKey(context);
    ThrottledRequests* entry = nullptr;
    if (const auto found = m_throttledRequests.find(key); found != m_throttledRequests.end()) {
        entry = &found->second;
        // Done before the handlers run, so whatever the result was, another control request can be
        // picked once the retry time allows it.
        entry->waitingForControlRequest = false;
        entry->stopwatch.reset();
        entry->stopwatch.start();
        entry->dequeuedRequestIds.erase(context.requestId);
    }
    if (context.response.isSuccess()) {
        onSuccessfulRequest(context, key, entry);
    } else {
        // entry is null when nothing is being throttled for the key; the handlers have to cope
        // with that.
        onFailedRequest(context, key, entry);
    }
}

void BasicRequestThrottler::onSuccessfulRequest(const RequestContext& context, const std::string& key,
                                                ThrottledRequests* entry)
{
    if (entry == nullptr) {
        return;
    }
    Logger::Trace("Received a successful response [{}] for '{}'. Resetting retry after.", context.requestId, key);
    // Clearing the time moves the key from single control requests to draining its queue. The
    // queued requests stay until the next call of throttledRequestsReadyToSend.
    entry->retryAfter.reset();
}

// Creates the entry on the first failure and reuses it later, so requests already queued for the
// key are kept while the retry time is replaced.
void BasicRequestThrottler::throttleFurtherRequests(const std::string& key, const RequestContext& context)
{
    auto found = m_throttledRequests.find(key);
    if (found == m_throttledRequests.end()) {
        found = m_throttledRequests.emplace(key, ThrottledRequests(m_steadyClock)).first;
    }
    ThrottledRequests& entry = found->second;
    // Requests released earlier lose their free pass: if one is offered again, it is queued like a
    // new one.
    entry.dequeuedRequestIds.clear();
    const RetryAfterTime now = nowInSeconds();
    const fundamentals::Optional<std::string> header = context.response.retryAfter();
    fundamentals::Optional<RetryAfterTime> parsed;
    if (header.hasValue()) {
        parsed = parseRetryAfter(*header, now);
    }
    // The server's own delay wins; the generator is used when the header is absent or cannot be
    // parsed.
    entry.retryAfter = parsed.hasValue() ? *parsed : now + m_retryAfterGenerator();
    Logger::ChannelWarning(httpTrafficChannel,
                           "Request [{}] failed with code {:`<null>`{:c}}. Further requests to '{}' will be throttled "
                           "until at least '{}' (Retry-After header exists={}).",
                           context.requestId, context.response.statusCode, key, throttlerTimeText(*entry.retryAfter),
                           header.hasValue());
}

// Paths on one host are throttled apart from each other: host h with path a/b gives the key h/a/b.
std::string EndpointRequestThrottler::throttledKey(const RequestContext& context) const
{
    return fmt::format("{}/{}", context.request.endpoint.host, context.request.path.toStdString());
}

void EndpointRequestThrottler::onFailedRequest(const RequestContext& context, const std::string& key,
                                               ThrottledRequests*)
{
    const auto& status = context.response.statusCode;
    // Reacts to TooManyRequests and to server errors, except SiteIsOverloaded, which concerns the
    // whole host and is handled by ServiceOverloadRequestThrottler. Other failures leave an
    // existing retry time in place, so a throttled endpoint goes on with one control request at a
    // time until one succeeds.
    const bool throttling =
        status.hasValue() && (*status == HttpStatusCode::TooManyRequests ||
                              (context.response.isServerError() && *status != HttpStatusCode::SiteIsOverloaded));
    if (throttling) {
        throttleFurtherRequests(key, context);
        return;
    }
    Logger::Debug("Request [{}] failed with code {:`<null>`{:c}}. Nothing to be done by the endpoint request "
                  "throttler.",
                  context.requestId, status);
}

std::size_t EndpointRequestThrottler::numberOfReadyRequestsToDequeue(std::chrono::milliseconds elapsed) const
{
    // One request per full 250 ms: 249 ms gives 0 and 1000 ms gives 4. Without the check, a
    // negative time would turn into a huge unsigned count.
    return elapsed.count() <= 0 ? 0 : static_cast<std::size_t>(elapsed.count() / 250);
}

std::string ServiceOverloadRequestThrottler::throttledKey(const RequestContext& context) const
{
    return context.request.endpoint.host;
}

void ServiceOverloadRequestThrottler::onFailedRequest(const RequestContext& context, const std::string& key,
                                                      ThrottledRequests* entry)
{
    const auto& status = context.response.statusCode;
    if (status.hasValue() && *status == HttpStatusCode::SiteIsOverloaded) {
        throttleFurtherRequests(key, context);
        return;
    }
    if (entry == nullptr) {
        Logger::Trace("Request [{}] failed with code {:`<null>`{:c}}. Nothing to be done by the service overload "
                      "request throttler.",
                      context.requestId, status);
        return;
    }
    Logger::Trace("Received a response [{}] for '{}' with status code {:`<null>`{:c}} other than {}. Resetting retry "
                  "after.",
                  context.requestId, key, status, 529);
    // Any other failure, even one without a status code, ends the wait, since it does not report
    // an overload. The queue is then released as after a success.
    entry->retryAfter.reset();
}

std::size_t ServiceOverloadRequestThrottler::numberOfReadyRequestsToDequeue(std::chrono::milliseconds) const
{
    // The largest size_t value; the caller takes the minimum with the queue size, so the whole
    // queue leaves at once.
    return static_cast<std::size_t>(-1);
}

RetryAfterGenerator createRandomRetryAfterGenerator(std::chrono::seconds min, std::chrono::seconds max)
{
    // Shared ownership lets the lambda be copied, with all copies drawing from the same generator.
    auto generator = std::make_shared<fundamentals::RandomNumberGenerator<std::int64_t>>(min.count(), max.count());
    return [generator] { return std::chrono::seconds((*generator)()); };
}

RetryAfterGenerator createSettingsRetryAfterGenerator()
{
    // Spread over the pause, so that clients that failed together do not come back together.
    constexpr std::int64_t steps = 1000;
    auto generator = std::make_shared<fundamentals::RandomNumberGenerator<std::int64_t>>(0, steps);
    return [generator] {
        // Read on each call, so a changed setting applies from the next throttled failure on.
        const std::chrono::seconds least = preferences::config_preferences::throttledRequestPause();
        // Multiplies before dividing, as the integer division would otherwise lose the fraction.
        // With a pause of 60 s, a draw of 500 adds 30 s and gives 90 s, while a draw of 1000 gives
        // 120 s.
        return least + std::chrono::seconds(least.count() * (*generator)() / steps);
    };
}

// Accepts a whole number of seconds only. An HTTP date such as one starting with "Wed" yields no
// value, and the caller then falls back to its generator.
fundamentals::Optional<RetryAfterTime> parseRetryAfter(const std::string& value, RetryAfterTime now)
{
    if (value.empty()) {
        Logger::Error("Failed to parse Retry-After value because it's empty.");
        return fundamentals::nullOpt;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a failure of this call.
    errno = 0;
    char* end = nullptr;
    const long long seconds = std::strtoll(value.c_str(), &end, 10);
    if (end == value.c_str()) {
        Logger::Error("Failed to convert Retry-After value '{}' to integer: {}", value, "stoll: no conversion");
        return fundamentals::nullOpt;
    }
    if (errno == ERANGE) {
        Logger::Error("Failed to convert Retry-After value '{}' to integer: {}", value, "stoll: out of range");
        return fundamentals::nullOpt;
    }
    // Anything after the digits is refused, even a space: "120 " yields no value, whereas strtoll
    // itself skips leading spaces.
    if (*end != '\0') {
        Logger::Error("Failed to parse Retry-After value '{}', because it contains more than just the expected "
                      "integer.",
                      value);
        return fundamentals::nullOpt;
    }
    // A delay beyond the longest back-off would only carry the time past what the clocks can
    // hold; the server is heard, for as long as the throttler ever waits.
    const long long longest = longestRetryAfterDelay.count();
    if (seconds > longest || seconds < -longest) {
        Logger::Warning("The Retry-After value '{}' is beyond the longest back-off; waiting {} s instead.", value,
                        seconds > 0 ? longest : -longest);
    }
    // A negative delay is accepted and gives a time in the past: -5 lets a control request out at
    // the next release.
    return now + std::chrono::seconds(std::clamp(seconds, -longest, longest));
}

}  // namespace tolvan::http::internals
