#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "http/HttpStatusCode.h"
#include "http/RequestHeaders.h"
#include "http/ServiceEndpoint.h"
#include "http/TextFormatter.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvan::http {

enum class HttpMethod : std::int32_t { Unknown = 0, Get = 1, Head = 2, Post = 3, Put = 4, Delete = 5 };
enum class HttpVersion : std::int32_t { Http1_0 = 0, Http1_1 = 1 };

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::http::HttpMethod> : ValueNameTable<tolvan::http::HttpMethod> {
    using E = tolvan::http::HttpMethod;
    static constexpr std::string_view typeName = "HttpMethod";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "Unknown"}, {E::Get, "Get"}, {E::Head, "Head"},
        {E::Post, "Post"},       {E::Put, "Put"}, {E::Delete, "Delete"},
    };
};
template <>
struct EnumTraits<tolvan::http::HttpVersion> : ValueNameTable<tolvan::http::HttpVersion> {
    using E = tolvan::http::HttpVersion;
    static constexpr std::string_view typeName = "HttpVersion";
    static constexpr ValueName<E> valueNames[] = {{E::Http1_0, "1.0"}, {E::Http1_1, "1.1"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http {

std::ostream& operator<<(std::ostream& stream, const HttpMethod& value);
std::ostream& operator<<(std::ostream& stream, const HttpVersion& value);

// What requests and responses share.
class HttpMessage {
public:
    virtual ~HttpMessage();

    RequestHeaders headers;
    QByteArray content;
    HttpVersion version = HttpVersion::Http1_1;
};

// One request of the client. Copies share the id and the abort and pause state, so a request and
// its copies count as one request; a moved-from request has no state.
class HttpRequest : public HttpMessage {
public:
    enum class Type : std::int32_t { GameDownload = 0, Normal = 1 };
    enum class Priority : std::int32_t { Low = 0, Medium = 1, High = 2 };
    enum class AcceptEncoding : std::int32_t { Identity = 0, Gzip = 1, Deflate = 2 };
    enum class AuthenticationMethod : std::int32_t {
        NoAuthentication = 0,
        AuthorizationHeader = 1,
        AuthorizationParam = 2,
    };
    enum class FillResult : std::int32_t {
        NoFiller = 0,
        Success = 1,
        NotAuthorizedError = 2,
        ServerProblemError = 3,
        ConnectionProblemError = 4,
        RetriesCountReached = 5,
    };

    // The abort and pause flags, shared by all copies of a request, under one recursive mutex.
    class ProcessingState {
    public:
        using Lock = std::unique_lock<std::recursive_mutex>;

        Lock guardStates();
        void abort();
        void abort(const Lock& lock);
        void pause();
        void pause(const Lock& lock);
        void unpause();
        void unpause(const Lock& lock);
        bool isAborted();
        bool isAborted(const Lock& lock) const;
        bool isAbortedOrPaused();
        bool isAbortedOrPaused(const Lock& lock) const;
        bool isPaused();
        void assertGuard(const Lock&) const {}

    private:
        std::recursive_mutex m_mutex;
        bool m_aborted = false;
        bool m_paused = false;
    };

    using Filler = std::function<FillResult(HttpRequest&)>;

    HttpRequest(AuthenticationMethod authenticationMethod, Type type, Priority priority);
    HttpRequest(Priority priority, AuthenticationMethod authenticationMethod, Type type);
    HttpRequest(Type type, AuthenticationMethod authenticationMethod, Priority priority);
    HttpRequest(bool authenticated, Type type, Priority priority);
    HttpRequest(const HttpRequest&) = default;
    HttpRequest(HttpRequest&&) = default;
    HttpRequest& operator=(const HttpRequest&) = default;
    HttpRequest& operator=(HttpRequest&&) = default;
    ~HttpRequest() override;

    std::uint64_t requestId() const { return m_id; }
    Type type() const { return m_type; }

    std::shared_ptr<ProcessingState> currentState() const { return m_processingState; }
    // A new, running state for this request and its later copies; the id stays. Copies made
    // before keep the old state.
    void renewProcessingState();
    std::weak_ptr<ProcessingState> currentStateWeak() const { return m_processingState; }

    void setRequestFiller(const Filler& filler);
    FillResult fillRequest();
    bool hasRequestFiller() const { return m_requestFiller.hasValue(); }

    // Replaces every "If-None-Match" header by one with the value.
    void setETag(const std::string& eTag);

    bool useETagCache = false;
    QueryParameters query;
    HttpMethod method = HttpMethod::Unknown;
    QString path;
    ServiceEndpoint endpoint;
    AuthenticationMethod authenticationMethod;
    std::chrono::seconds timeout{10};
    std::uint32_t acceptEncodings = 3;
    Priority priority;
    // False: a redirect answer is the response (its status and headers), nothing is followed.
    bool followRedirects = true;
    // An answer whose body is longer (as the client reads it: after the HTTP layer has decoded a
    // gzip or deflate body, so a bomb is counted as it inflates) is given up while it arrives, its
    // connection closed and nothing of it kept: the response has its status and headers, no body,
    // and `bodyTooLarge`. Never tried again. Every request carries one: `normalBodyBound` for the
    // backend's and services' answers, `gameDownloadBodyBound` for game downloads; a request that
    // needs another sets its own (a sub-chunk its size, a plug-in's archive more). 0 would take any
    // length, which no request of the client asks for.
    std::uint64_t maximumBodyBytes;

    static std::atomic<std::uint64_t> nextRequestId_;

    // What an answer of the backend or a service may bring: its largest (the library of an account
    // of thousands of games, a product's full details) are a few megabytes.
    static constexpr std::uint64_t normalBodyBound = std::uint64_t{32} * 1024 * 1024;
    // What one object of a game download may bring when the request asks no range of it.
    static constexpr std::uint64_t gameDownloadBodyBound = std::uint64_t{256} * 1024 * 1024;

private:
    std::uint64_t m_id;
    Type m_type;
    fundamentals::Optional<Filler> m_requestFiller;
    std::shared_ptr<ProcessingState> m_processingState;
};

// Same id, and one path contains the other.
bool operator==(const HttpRequest& left, const HttpRequest& right);

bool isError(const HttpRequest::FillResult& result);

class HttpResponse : public HttpMessage {
public:
    HttpResponse() = default;

    bool isSuccess() const;
    bool isStatusInRange(int low, int high) const;
    bool isRedirection() const;
    bool isModified() const;
    bool isClientError() const;
    bool isServerError() const;

    // The first "ETag" header's value, or empty.
    std::string eTag() const;
    fundamentals::Optional<std::string> retryAfter() const;

    fundamentals::Optional<HttpStatusCode> statusCode;
    std::uint64_t requestId = 0;
    // The answer was given up at a bound as it arrived: its body longer than the request's
    // `maximumBodyBytes`, a body that did not decode (a bomb inflating past what its bytes may
    // give), or its headers past the bounds of a header line and of all headers. No body, no
    // headers; `boundPassed` says which, in words ("its body is longer than its bound of … bytes").
    bool bodyTooLarge = false;
    std::string boundPassed;
};

// An error while reading a response; carries the response text.
class HttpResponseError : public error_handling::TracedError {
public:
    HttpResponseError();
    explicit HttpResponseError(std::string response);
    HttpResponseError(std::string response, const std::exception& root);

    const std::string& response() const { return m_response; }

private:
    std::string m_response;
};

// For an answer given up at a bound (`bodyTooLarge`): "{answer} was refused while it arrived:
// {boundPassed}."; empty for any other.
std::string refusalText(const HttpResponse& response, std::string_view answer);

// The dump of the request ("" specification), its URL in clear ("u") or masked ("uo").
std::string formatText(const HttpRequest& request, std::string_view specification);
std::string formatText(const HttpResponse& response, std::string_view specification);
std::ostream& operator<<(std::ostream& stream, const HttpRequest& request);
std::ostream& operator<<(std::ostream& stream, const HttpResponse& response);

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::http::HttpRequest::Type> : ValueNameTable<tolvan::http::HttpRequest::Type> {
    using E = tolvan::http::HttpRequest::Type;
    static constexpr std::string_view typeName = "HttpRequest::Type";
    static constexpr ValueName<E> valueNames[] = {{E::GameDownload, "GameDownload"}, {E::Normal, "Normal"}};
};
template <>
struct EnumTraits<tolvan::http::HttpRequest::Priority> : ValueNameTable<tolvan::http::HttpRequest::Priority> {
    using E = tolvan::http::HttpRequest::Priority;
    static constexpr std::string_view typeName = "HttpRequest::Priority";
    static constexpr ValueName<E> valueNames[] = {{E::Low, "Low"}, {E::Medium, "Medium"}, {E::High, "High"}};
};
template <>
struct EnumTraits<tolvan::http::HttpRequest::AcceptEncoding>
    : ValueNameTable<tolvan::http::HttpRequest::AcceptEncoding> {
    using E = tolvan::http::HttpRequest::AcceptEncoding;
    static constexpr std::string_view typeName = "HttpRequest::AcceptEncoding";
    static constexpr ValueName<E> valueNames[] = {
        {E::Identity, "identity"}, {E::Gzip, "gzip"}, {E::Deflate, "deflate"}};
};
template <>
struct EnumTraits<tolvan::http::HttpRequest::FillResult> : ValueNameTable<tolvan::http::HttpRequest::FillResult> {
    using E = tolvan::http::HttpRequest::FillResult;
    static constexpr std::string_view typeName = "HttpRequest::FillResult";
    static constexpr ValueName<E> valueNames[] = {
        {E::NoFiller, "NoFiller"},
        {E::Success, "Success"},
        {E::NotAuthorizedError, "NotAuthorizedError"},
        {E::ServerProblemError, "ServerProblemError"},
        {E::ConnectionProblemError, "ConnectionProblemError"},
        {E::RetriesCountReached, "RetriesCountReached"},
    };
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http {
std::ostream& operator<<(std::ostream& stream, const HttpRequest::Type& value);
std::ostream& operator<<(std::ostream& stream, const HttpRequest::Priority& value);
std::ostream& operator<<(std::ostream& stream, const HttpRequest::AcceptEncoding& value);
std::ostream& operator<<(std::ostream& stream, const HttpRequest::FillResult& value);
}  // namespace tolvan::http

template <>
struct fmt::formatter<tolvan::http::HttpRequest> : tolvan::http::internals::TextFormatter<tolvan::http::HttpRequest> {
};
template <>
struct fmt::formatter<tolvan::http::HttpResponse> : tolvan::http::internals::TextFormatter<tolvan::http::HttpResponse> {
};
