#include "http/SynchronousRequest.h"

#include "fundamentals/AbortSignal.h"
#include "fundamentals/OptionalFormatter.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "fundamentals/Waiting.h"
#include "http/LogChannels.h"
#include "http/RequestSender.h"
#include "http/ResponseListener.h"
#include "scheduling/internals/GeometricDelayCalculator.h"
#include "service_library/Logger.h"
#include "threads/CurrentThread.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace tolvan::http::synchronous_request {
namespace {

using service_library::Logger;
using namespace std::chrono_literals;
using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

constexpr auto syncPollInterval = 100ms;

struct AttemptCounter {
    std::uint8_t total = 1;
    std::uint8_t remaining = 0;
};

std::uint8_t attemptsOf(RetryPolicy policy)
{
    switch (policy) {
    case RetryPolicy::FewAttempts:
        return 5;
    case RetryPolicy::ManyAttempts:
        return 10;
    default:
        return 1;
    }
}

// Records what the sender reports, under one mutex. The waiting caller is woken by the outcome
// only: the start is stamped with its time, so the time-out still counts from it without a
// wake-up of its own.
class SyncResponseListener : public ResponseListener {
public:
    explicit SyncResponseListener(const Clock& clock) : m_clock(clock) {}

    void onStarted(const HttpRequest&) override
    {
        const std::lock_guard guard(m_mutex);
        if (m_state == RequestState::New) {
            m_state = RequestState::Started;
            // A caller that gave up may have taken its clock with it.
            if (m_waiting) {
                m_startedAt = m_clock.now();
            }
        }
    }
    void onResponse(const HttpRequest& request, const HttpResponse& response) override
    {
        {
            const std::lock_guard guard(m_mutex);
            m_request = request;
            m_response = response;
            m_state = RequestState::Ready;
        }
        m_changed.notify_all();
    }
    void onError(const HttpRequest& request, const ErrorType& error,
                 const fundamentals::Optional<HttpResponse>& response) override
    {
        {
            const std::lock_guard guard(m_mutex);
            m_request = request;
            if (response.hasValue()) {
                m_response = *response;
            }
            m_error = error;
            m_state = RequestState::Failed;
        }
        m_changed.notify_all();
    }

    // Waits until the sender reported an outcome or the abort signal is raised; false when the
    // time-out (when positive, in whole seconds on the clock since the start) passed first. The
    // outcome wakes the wait at once; the abort signal and the clock are looked at every poll
    // interval.
    bool waitForOutcome(const fundamentals::AbortSignal& abort, std::chrono::seconds timeout) const
    {
        std::unique_lock lock(m_mutex);
        while (!hasEnded() && !abort) {
            if (m_state == RequestState::Started && timeout.count() > 0 &&
                std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - m_startedAt) >= timeout) {
                return false;
            }
            m_changed.wait_for(lock, syncPollInterval, [this] { return hasEnded(); });
        }
        return true;
    }

    // The caller waits no more: later reports are only recorded.
    void stopWaiting()
    {
        const std::lock_guard guard(m_mutex);
        m_waiting = false;
    }

    RequestState state() const
    {
        const std::lock_guard guard(m_mutex);
        return m_state;
    }
    fundamentals::Optional<ErrorType> error() const
    {
        const std::lock_guard guard(m_mutex);
        return m_error;
    }
    // Moves the outcome out: the caller takes it once, and a late report of an abandoned attempt
    // never reaches this point.
    void takeOutcome(HttpRequest& request, HttpResponse& response)
    {
        const std::lock_guard guard(m_mutex);
        if (m_request.hasValue()) {
            request = std::move(*m_request);
        }
        response = std::move(m_response);
    }

private:
    bool hasEnded() const { return m_state == RequestState::Ready || m_state == RequestState::Failed; }

    const Clock& m_clock;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    fundamentals::Optional<HttpRequest> m_request;
    HttpResponse m_response;
    RequestState m_state = RequestState::New;
    std::chrono::steady_clock::time_point m_startedAt;
    bool m_waiting = true;
    fundamentals::Optional<ErrorType> m_error;
};

bool holdsError(const SyncResponseListener& listener, ResponseListener::ErrorType wanted)
{
    const fundamentals::Optional<ResponseListener::ErrorType> error = listener.error();
    return error.hasValue() && *error == wanted;
}

void sleepBeforeRetrying(const AttemptCounter& counter, const fundamentals::AbortSignal& abort, const Clock& clock)
{
    if (counter.remaining == 0 || abort) {
        return;
    }
    scheduling::internals::GeometricDelayCalculator<std::chrono::milliseconds> calculator(
        250ms, std::chrono::milliseconds::min(), 30000ms);
    calculator.setFactor(4.0);
    const std::chrono::milliseconds delay =
        calculator.afterAttempt(static_cast<unsigned long long>(counter.total - counter.remaining));
    Logger::ChannelInfo(httpTrafficChannel, "Sleeping for {} before retrying a synchronous request.", delay);
    const auto start = clock.now();
    while (!abort && clock.now() - start < delay) {
        std::this_thread::sleep_for(syncPollInterval);
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& stream, const RequestState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

UnexpectedHttpStatus::UnexpectedHttpStatus(const std::string& message, fundamentals::Optional<HttpStatusCode> status)
    : TracedError(fmt::format("{} (HTTP {})", message, status)), m_status(status)
{
}

// Hands a request sent ahead to the attempt loop once.
class FirstAttempt {
public:
    explicit FirstAttempt(RequestSentAhead* ahead) : m_ahead(ahead != nullptr && !ahead->m_taken ? ahead : nullptr) {}

    // The listener of the request sent ahead, which `request` becomes; empty when there is none
    // (any more).
    std::shared_ptr<SyncResponseListener> take(HttpRequest& request)
    {
        if (m_ahead == nullptr) {
            return {};
        }
        m_ahead->m_taken = true;
        request = m_ahead->m_request;
        auto listener = std::static_pointer_cast<SyncResponseListener>(m_ahead->m_listener);
        m_ahead = nullptr;
        return listener;
    }

private:
    RequestSentAhead* m_ahead;
};

RequestSentAhead::RequestSentAhead(RequestSender& sender, HttpRequest request, const Clock& clock)
    : m_request(std::move(request)), m_listener(std::make_shared<SyncResponseListener>(clock))
{
    sender.sendRequest(m_request, m_listener);
}

RequestSentAhead::~RequestSentAhead()
{
    if (m_taken) {
        return;
    }
    static_cast<SyncResponseListener&>(*m_listener).stopWaiting();
    if (const auto state = m_request.currentState()) {
        state->abort();
    }
}

namespace {

// `brokenByAbort`, when given, tells whether the sender gave the request up as aborted (the client
// stops and aborts every request), which no retry changes.
RequestState makeRequestFrom(FirstAttempt first, RequestSender& sender, HttpRequest& request, HttpResponse& response,
                             RetryPolicy policy, const fundamentals::AbortSignal& abort,
                             const fundamentals::PauseSignal& pause, const Clock& clock, bool* brokenByAbort = nullptr)
{
    if (threads::CurrentThread().isMainThread()) {
        Logger::Error("Synchronous request made from UI thread: {}", request);
    }
    response = HttpResponse();
    AttemptCounter counter;
    counter.total = attemptsOf(policy);
    std::uint8_t attemptsLeft = counter.total;
    while (attemptsLeft > 0) {
        counter.remaining = static_cast<std::uint8_t>(attemptsLeft - 1);
        attemptsLeft = counter.remaining;
        if (abort) {
            return RequestState::Failed;
        }
        auto listener = first.take(request);
        if (!listener) {
            listener = std::make_shared<SyncResponseListener>(clock);
            sender.sendRequest(request, listener);
        }
        bool timedOut = !listener->waitForOutcome(abort, request.timeout);
        listener->stopWaiting();
        if (!timedOut && holdsError(*listener, ResponseListener::ErrorType::Timeout)) {
            timedOut = true;
        }
        if (pause) {
            Logger::ChannelInfo(httpTrafficChannel, "SynchronousRequest: requesting is going to sleep due to a pause.");
            fundamentals::waitWhenPaused(pause, abort);
            if (!abort) {
                request.currentState()->abort();
                request.renewProcessingState();
                attemptsLeft = counter.total;
                continue;
            }
        }
        if (abort) {
            return RequestState::Failed;
        }
        if (holdsError(*listener, ResponseListener::ErrorType::BrokenDueToPauseOrAbort)) {
            if (brokenByAbort != nullptr) {
                *brokenByAbort = true;
            }
            return RequestState::Failed;
        }
        if (timedOut) {
            Logger::Warning("SynchronousRequest: timeout {}s exceeded (remaining attempts {}) while requesting {:uo}. "
                            "RequestId: {}.",
                            request.timeout.count(), counter.remaining, request, request.requestId());
            // The abandoned attempt is aborted; the next one runs with a fresh state of its own.
            request.currentState()->abort();
            request.renewProcessingState();
            sleepBeforeRetrying(counter, abort, clock);
            continue;
        }
        listener->takeOutcome(request, response);
        response.requestId = request.requestId();
        return listener->state();
    }
    return RequestState::Failed;
}

}  // namespace

RequestState makeRequest(RequestSender& sender, HttpRequest& request, HttpResponse& response, RetryPolicy policy,
                         const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                         const Clock& clock)
{
    return makeRequestFrom(FirstAttempt(nullptr), sender, request, response, policy, abort, pause, clock);
}

RequestState makeRequest(RequestSentAhead& ahead, RequestSender& sender, HttpRequest& request, HttpResponse& response,
                         RetryPolicy policy, const fundamentals::AbortSignal& abort, const Clock& clock)
{
    return makeRequestFrom(FirstAttempt(&ahead), sender, request, response, policy, abort,
                           fundamentals::PauseSignal::nonPauseable_, clock);
}

RequestState makeRequest(RequestSender& sender, HttpRequest& request, HttpResponse& response, RetryPolicy policy,
                         const fundamentals::AbortSignal& abort, const Clock& clock)
{
    return makeRequest(sender, request, response, policy, abort, fundamentals::PauseSignal::nonPauseable_, clock);
}

QByteArray makeRequestExpectHttpOk(RequestSender& sender, HttpRequest& request, RetryPolicy policy,
                                   const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                   const std::string& logToken)
{
    const std::string logUrl = fmt::format("{:uo}", request);
    AttemptCounter counter;
    counter.total = attemptsOf(policy);
    int retriesLeft = counter.total - 1;
    fundamentals::Optional<HttpStatusCode> lastStatus;
    while (true) {
        if (retriesLeft < 0) {
            Logger::Error("Attempt count exceeded while trying to get data for {} ({}) (code {})", logToken, logUrl,
                          lastStatus);
            throw UnexpectedHttpStatus(fmt::format("Failed to fetch data for {} ({}). Reason: Attempts count exceeded "
                                                   "while trying to get data (code {}).",
                                                   logToken, logUrl, lastStatus),
                                       lastStatus);
        }
        HttpResponse response;
        bool brokenByAbort = false;
        const RequestState state =
            makeRequestFrom(FirstAttempt(nullptr), sender, request, response, RetryPolicy::OnlyOnce, abort, pause,
                            fundamentals::stdChronoClock, &brokenByAbort);
        // Aborted here or by the sender (which takes no request any more): no attempt would be
        // answered.
        if (abort || brokenByAbort) {
            return {};
        }
        lastStatus = response.statusCode;
        if (state == RequestState::Ready && response.statusCode.hasValue() &&
            *response.statusCode == HttpStatusCode::Ok) {
            return response.content;
        }
        if (state != RequestState::Ready || response.isSuccess()) {
            Logger::Warning("Timeout while fetching {} data ({}). Attempts remaining: {}.", logToken, logUrl,
                            retriesLeft);
            counter.remaining = static_cast<std::uint8_t>(std::max(retriesLeft, 0));
            sleepBeforeRetrying(counter, abort, fundamentals::stdChronoClock);
            --retriesLeft;
            continue;
        }
        Logger::Error("{}, server error while trying to get access to URL {}, response code '{}'", logToken, logUrl,
                      response.statusCode);
        throw UnexpectedHttpStatus(fmt::format("Failed to fetch data from {} ({}).", logToken, logUrl),
                                   response.statusCode);
    }
}

}  // namespace tolvan::http::synchronous_request
