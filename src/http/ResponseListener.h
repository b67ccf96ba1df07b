#pragma once

#include "fundamentals/EnumTraits.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::http {

// Told the outcome of one request. Its operations may run on the sender's caller's thread (a
// request refused at once) or on the HTTP layer's worker threads.
class ResponseListener {
public:
    enum class ErrorType : std::int32_t {
        Timeout = 0,
        HostNotFound = 1,
        Other = 2,
        NotAuthorizedError = 3,
        ServerProblemError = 4,
        ConnectionProblemError = 5,
        RetriesCountReached = 6,
        BrokenDueToPauseOrAbort = 7,
    };

    virtual ~ResponseListener();
    virtual void onStarted(const HttpRequest& request);
    virtual void onResponse(const HttpRequest& request, const HttpResponse& response) = 0;
    virtual void onError(const HttpRequest& request, const ErrorType& error,
                         const fundamentals::Optional<HttpResponse>& response) = 0;
};

// The listener error of a filler's error result; TracedError for NoFiller and Success.
ResponseListener::ErrorType toResponseListenerError(const HttpRequest::FillResult& result);

}  // namespace tolvan::http

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::http::ResponseListener::ErrorType>
    : ValueNameTable<tolvan::http::ResponseListener::ErrorType> {
    using E = tolvan::http::ResponseListener::ErrorType;
    static constexpr std::string_view typeName = "ResponseListener::ErrorType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Timeout, "Timeout"},
        {E::HostNotFound, "HostNotFound"},
        {E::Other, "Other"},
        {E::NotAuthorizedError, "NotAuthorizedError"},
        {E::ServerProblemError, "ServerProblemError"},
        {E::ConnectionProblemError, "ConnectionProblemError"},
        {E::RetriesCountReached, "RetriesCountReached"},
        {E::BrokenDueToPauseOrAbort, "BrokenDueToPauseOrAbort"},
    };
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::http {
std::ostream& operator<<(std::ostream& stream, const ResponseListener::ErrorType& value);
}
