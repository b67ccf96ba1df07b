/*
 * Gives requests their identity, limits and shared abort and pause state, classifies responses by
 * status, and turns both into text for logs. Each newly constructed request takes a fresh id and
 * its own ProcessingState, while copies share both, so aborting one copy aborts the others.
 * Response checks treat a missing status as matching no range. The stream operators for requests
 * and responses go through `formatText`, which masks request bodies.
 */
#include "http/HttpRequest.h"

#include "fundamentals/OptionalFormatter.h"
#include "logging/Obfuscation.h"
#include "service_library/Logger.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::http {
namespace {

using service_library::Logger;

std::uint64_t takeRequestId()
{
    // `fetch_add` returns the value before the addition, so the first request gets 1 and
    // concurrent constructions get different ids. The 0 in a default HttpResponse thus stands
    // apart from the ids first handed out.
    return HttpRequest::nextRequestId_.fetch_add(1);
}

}  // namespace

std::atomic<std::uint64_t> HttpRequest::nextRequestId_{1};

std::ostream& operator<<(std::ostream& stream, const HttpMethod& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const HttpVersion& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const HttpRequest::Type& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const HttpRequest::Priority& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const HttpRequest::AcceptEncoding& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

std::ostream& operator<<(std::ostream& stream, const HttpRequest::FillResult& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

HttpMessage::~HttpMessage() = default;

HttpRequest::ProcessingState::Lock HttpRequest::ProcessingState::guardStates()
{
    // The returned lock keeps the mutex held until the caller drops it, so a check and the action
    // that depends on it can be one step. The mutex is recursive, so the same thread may still
    // call the overloads that lock for themselves.
    return Lock(m_mutex);
}

void HttpRequest::ProcessingState::abort()
{
    const Lock lock = guardStates();
    abort(lock);
}

// The parameter only shows that the caller holds a lock from `guardStates()`; it is not inspected.
void HttpRequest::ProcessingState::abort(const Lock&)
{
    Logger::Debug("Aborting session.");
    // Nothing sets this back to false. To run an aborted request again, it needs a new state from
    // `renewProcessingState()`.
    m_aborted = true;
}

void HttpRequest::ProcessingState::pause()
{
    const Lock lock = guardStates();
    pause(lock);
}

void HttpRequest::ProcessingState::pause(const Lock&)
{
    Logger::Debug("Pausing session.");
    m_paused = true;
}

void HttpRequest::ProcessingState::unpause()
{
    const Lock lock = guardStates();
    unpause(lock);
}

void HttpRequest::ProcessingState::unpause(const Lock&)
{
    Logger::Debug("Unpausing session.");
    // Clears the pause only: a request aborted in the meantime stays aborted, and
    // `isAbortedOrPaused()` still answers true.
    m_paused = false;
}

bool HttpRequest::ProcessingState::isAborted()
{
    const Lock lock = guardStates();
    return isAborted(lock);
}

bool HttpRequest::ProcessingState::isAborted(const Lock&) const
{
    return m_aborted;
}

bool HttpRequest::ProcessingState::isAbortedOrPaused()
{
    const Lock lock = guardStates();
    return isAbortedOrPaused(lock);
}

bool HttpRequest::ProcessingState::isAbortedOrPaused(const Lock&) const
{
    return m_aborted || m_paused;
}

bool HttpRequest::ProcessingState::isPaused()
{
    const Lock lock = guardStates();
    return m_paused;
}

// The other constructors delegate here. The body bound follows from the type: 256 MiB (268,435,456
// bytes) for GameDownload, otherwise 32 MiB (33,554,432 bytes). It reads the parameter because
// `m_type` is declared later and so is not yet initialised at that point.
HttpRequest::HttpRequest(AuthenticationMethod authenticationMethod, Type type, Priority priority)
    : authenticationMethod(authenticationMethod), priority(priority),
      maximumBodyBytes(type == Type::GameDownload ? gameDownloadBodyBound : normalBodyBound), m_id(takeRequestId()),
      m_type(type), m_processingState(std::make_shared<ProcessingState>())
{
}

HttpRequest::HttpRequest(Priority priority, AuthenticationMethod authenticationMethod, Type type)
    : HttpRequest(authenticationMethod, type, priority)
{
}

HttpRequest::HttpRequest(Type type, AuthenticationMethod authenticationMethod, Priority priority)
    : HttpRequest(authenticationMethod, type, priority)
{
}

// True means the token goes in the header; AuthorizationParam can be chosen only through the
// constructors that take the method itself.
HttpRequest::HttpRequest(bool authenticated, Type type, Priority priority)
    : HttpRequest(authenticated ? AuthenticationMethod::AuthorizationHeader : AuthenticationMethod::NoAuthentication,
                  type, priority)
{
}

HttpRequest::~HttpRequest() = default;

std::string refusalText(const HttpResponse& response, std::string_view answer)
{
    if (!response.bodyTooLarge) {
        return {};
    }
    // With the answer "The archive" and no bound named, this gives "The archive was refused while
    // it arrived: it passed a bound."
    return fmt::format("{} was refused while it arrived: {}.", answer,
                       response.boundPassed.empty() ? std::string("it passed a bound") : response.boundPassed);
}

void HttpRequest::renewProcessingState()
{
    // Swaps only this request's pointer. Weak pointers taken earlier keep following the old state
    // and expire once its last owner is gone.
    m_processingState = std::make_shared<ProcessingState>();
}

void HttpRequest::setRequestFiller(const Filler& filler)
{
    m_requestFiller = filler;
}

HttpRequest::FillResult HttpRequest::fillRequest()
{
    if (!m_requestFiller.hasValue()) {
        return FillResult::NoFiller;
    }
    // The filler gets this very request, so it can change it in place before it is sent.
    return (*m_requestFiller)(*this);
}

void HttpRequest::setETag(const std::string& eTag)
{
    headers.replace("If-None-Match", eTag);
}

bool operator==(const HttpRequest& left, const HttpRequest& right)
{
    // Containment lets copies match after the path of one was extended: with the same id,
    // "games/7" equals "games/7/builds". Equal paths with different ids do not match.
    return left.requestId() == right.requestId() && (left.path.contains(right.path) || right.path.contains(left.path));
}

bool isError(const HttpRequest::FillResult& result)
{
    // Depends on the order of the enumerators: NoFiller (0) and Success (1) are no errors, 2 to 5
    // are. A new error needs a value above Success.
    return static_cast<int>(result) > static_cast<int>(HttpRequest::FillResult::Success);
}

bool HttpResponse::isSuccess() const
{
    return isStatusInRange(200, 300);
}

bool HttpResponse::isStatusInRange(int low, int high) const
{
    // The upper end is excluded: for 200 and 300, status 299 passes and 300 does not. Without a
    // status the answer is false for every range.
    return statusCode.hasValue() && low <= toInt(*statusCode) && toInt(*statusCode) < high;
}

bool HttpResponse::isRedirection() const
{
    // 304 lies in the range but sends the client to its cached copy, not to another address.
    // Dereferencing is fine here because the range check has already required a status.
    return isStatusInRange(300, 400) && *statusCode != HttpStatusCode::NotModified;
}

bool HttpResponse::isModified() const
{
    // Only an explicit 304 counts as unmodified; a response without a status counts as modified.
    return !statusCode.hasValue() || *statusCode != HttpStatusCode::NotModified;
}

bool HttpResponse::isClientError() const
{
    return isStatusInRange(400, 500);
}

bool HttpResponse::isServerError() const
{
    // Has no upper end, unlike the client error check, so a status of 600 or more counts as a
    // server error too.
    return statusCode.hasValue() && toInt(*statusCode) >= 500;
}

std::string HttpResponse::eTag() const
{
    // A missing header and an empty one look the same to the caller, unlike in `retryAfter()`.
    return headers.firstValue("ETag").value_or(std::string());
}

fundamentals::Optional<std::string> HttpResponse::retryAfter() const
{
    // The text is returned unparsed; HTTP allows either a number of seconds or a date here.
    if (auto value = headers.firstValue("Retry-After")) {
        return std::move(*value);
    }
    return fundamentals::nullOpt;
}

HttpResponseError::HttpResponseError()
    : TracedError("There is an error reading the HTTP response, but no data was supplied.")
{
}

HttpResponseError::HttpResponseError(std::string response)
    : TracedError("There is an error reading the HTTP response."), m_response(std::move(response))
{
}

HttpResponseError::HttpResponseError(std::string response, const std::exception& root)
    : TracedError("There is an error reading the HTTP response.", root), m_response(std::move(response))
{
}

std::string formatText(const HttpRequest& request, std::string_view specification)
{
    if (specification == "u" || specification == "uo") {
        // "uo" passes "o" on to the query's formatter, "u" passes an empty specification; endpoint
        // and path are the same in both.
        return fmt::format("{}/{}{}", request.endpoint, request.path.toStdString(),
                           formatText(request.query, specification == "uo" ? "o" : ""));
    }
    if (!specification.empty()) {
        throw fmt::format_error("Unknown format specifier for HttpRequest.");
    }
    // Bodies can carry credentials, so the text is masked before it enters the dump.
    const std::string content = request.content.isEmpty()
                                    ? std::string("EMPTY")
                                    : logging::obfuscation::maskSensitiveText(request.content.toStdString());
    return fmt::format("[HTTP REQUEST][ID {}]\nVersion: HTTP {}\nMethod: {}\nUrl: {}/{}{}\n{}\nContent: {}\n",
                       request.requestId(), request.version, request.method, request.endpoint,
                       request.path.toStdString(), formatText(request.query, "o"), request.headers, content);
}

std::string formatText(const HttpResponse& response, std::string_view specification)
{
    if (!specification.empty()) {
        throw fmt::format_error("Unknown format specifier for HttpResponse.");
    }
    // Gives the body's size but not its text, so response contents do not reach the log this way.
    return fmt::format("[HTTP RESPONSE][ID {}]\nResponse code: {} ({} bytes)\n{}\n", response.requestId,
                       response.statusCode, response.content.size(), response.headers);
}

std::ostream& operator<<(std::ostream& stream, const HttpRequest& request)
{
    return stream << formatText(request, {});
}

std::ostream& operator<<(std::ostream& stream, const HttpResponse& response)
{
    return stream << formatText(response, {});
}

}  // namespace tolvan::http
