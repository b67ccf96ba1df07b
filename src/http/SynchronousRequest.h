#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "http/HttpRequest.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class RequestSender;
class ResponseListener;
}  // namespace tolvan::http

// Blocking requests over the asynchronous senders, for code that runs on worker threads of its own.
namespace tolvan::http::synchronous_request {

enum class RetryPolicy : std::int32_t { OnlyOnce = 0, FewAttempts = 1, ManyAttempts = 2 };
enum class RequestState : std::int32_t { New = 0, Started = 1, Ready = 2, Failed = 3 };

// A response status the caller did not expect; keeps the status.
class UnexpectedHttpStatus : public error_handling::TracedError {
public:
    UnexpectedHttpStatus(const std::string& message, fundamentals::Optional<HttpStatusCode> status);

    const fundamentals::Optional<HttpStatusCode>& status() const { return m_status; }

private:
    fundamentals::Optional<HttpStatusCode> m_status;
};

// A request sent before its answer is wanted, so that waiting for the backend overlaps other work
// of the caller. The blocking request below that is given it takes it as its first attempt, with
// everything that attempt would do on its own (time-out from the start, retries, the outcome);
// one that is never taken is aborted when it goes. Made and taken on one thread; the clock must
// outlive it.
class RequestSentAhead {
public:
    RequestSentAhead(RequestSender& sender, HttpRequest request,
                     const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);
    RequestSentAhead(const RequestSentAhead&) = delete;
    RequestSentAhead& operator=(const RequestSentAhead&) = delete;
    ~RequestSentAhead();

    const HttpRequest& request() const { return m_request; }
    bool taken() const { return m_taken; }

private:
    friend class FirstAttempt;

    HttpRequest m_request;
    std::shared_ptr<ResponseListener> m_listener;
    bool m_taken = false;
};

// Sends the request and waits for its outcome. Ready with the response of any status, Failed
// otherwise; time-outs are retried by the policy, each retry with a fresh processing state.
RequestState makeRequest(RequestSender& sender, HttpRequest& request, HttpResponse& response, RetryPolicy policy,
                         const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);
RequestState makeRequest(RequestSender& sender, HttpRequest& request, HttpResponse& response, RetryPolicy policy,
                         const fundamentals::AbortSignal& abort,
                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);
// The same, the first attempt being the request sent ahead (not yet taken): `request` becomes that
// request, so that later attempts repeat it. Given one already taken, as the overload above.
RequestState makeRequest(RequestSentAhead& ahead, RequestSender& sender, HttpRequest& request, HttpResponse& response,
                         RetryPolicy policy, const fundamentals::AbortSignal& abort,
                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);

// The body of a 200 answer; empty when aborted; UnexpectedHttpStatus otherwise.
QByteArray makeRequestExpectHttpOk(RequestSender& sender, HttpRequest& request, RetryPolicy policy,
                                   const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
                                   const std::string& logToken);

}  // namespace tolvan::http::synchronous_request

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::http::synchronous_request::RequestState>
    : ValueNameTable<tolvan::http::synchronous_request::RequestState> {
    using E = tolvan::http::synchronous_request::RequestState;
    static constexpr std::string_view typeName = "RequestState";
    static constexpr ValueName<E> valueNames[] = {
        {E::New, "New"}, {E::Started, "Started"}, {E::Ready, "Ready"}, {E::Failed, "Failed"}};
};
template <>
struct EnumTraits<tolvan::http::synchronous_request::RetryPolicy>
    : ValueNameTable<tolvan::http::synchronous_request::RetryPolicy> {
    using E = tolvan::http::synchronous_request::RetryPolicy;
    static constexpr std::string_view typeName = "RetryPolicy";
    static constexpr ValueName<E> valueNames[] = {
        {E::OnlyOnce, "OnlyOnce"}, {E::FewAttempts, "FewAttempts"}, {E::ManyAttempts, "ManyAttempts"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http::synchronous_request {
std::ostream& operator<<(std::ostream& stream, const RequestState& value);
}
