#pragma once

#include "fundamentals/Optional.h"
#include "http/TextFormatter.h"

#include <iosfwd>
#include <string>

class QNetworkReply;

namespace tolvan::http {

// The HTTP status codes the client accepts; the numeric values are the codes.
enum class HttpStatusCode : int {
    Continue = 100,
    SwitchingProtocols = 101,
    Processing = 102,
    EarlyHints = 103,
    Ok = 200,
    Created = 201,
    Accepted = 202,
    NonAuthoritativeInformation = 203,
    NoContent = 204,
    ResetContent = 205,
    PartialContent = 206,
    MultiStatus = 207,
    AlreadyReported = 208,
    ImUsed = 226,
    MultipleChoice = 300,
    MovedPermanently = 301,
    Found = 302,
    SeeOther = 303,
    NotModified = 304,
    UseProxy = 305,
    TemporaryRedirect = 307,
    PermanentRedirect = 308,
    BadRequest = 400,
    Unauthorized = 401,
    PaymentRequired = 402,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    NotAcceptable = 406,
    ProxyAuthenticationRequired = 407,
    RequestTimeout = 408,
    Conflict = 409,
    Gone = 410,
    LengthRequired = 411,
    PreconditionFailed = 412,
    PayloadTooLarge = 413,
    UriTooLong = 414,
    UnsupportedMediaType = 415,
    RangeNotSatisfiable = 416,
    ExpectationFailed = 417,
    ImATeapot = 418,
    MisdirectedRequest = 421,
    UnprocessableEntity = 422,
    Locked = 423,
    FailedDependency = 424,
    TooEarly = 425,
    UpgradeRequired = 426,
    PreconditionRequired = 428,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    UnavailableForLegalReasons = 451,
    InternalServerError = 500,
    NotImplemented = 501,
    BadGateway = 502,
    ServiceUnavailable = 503,
    GatewayTimeout = 504,
    HttpVersionNotSupported = 505,
    VariantAlsoNegotiates = 506,
    InsufficientStorage = 507,
    LoopDetected = 508,
    NotExtended = 510,
    NetworkAuthenticationRequired = 511,
    SiteIsOverloaded = 529,
};

// The code of the number; std::logic_error "Failed to covert '{}' to an HTTP status code." for a
// number that is not an accepted code.
HttpStatusCode toHttpStatusCode(int code);
// The reply's status code; empty when it has none, or none that is accepted.
fundamentals::Optional<HttpStatusCode> tryParseHttpStatusCodeAttribute(const QNetworkReply& reply);
// The reason text ("Not Found").
std::string httpStatusCodeMessage(const HttpStatusCode& code);

inline int toInt(const HttpStatusCode& code)
{
    return static_cast<int>(code);
}

// "c" the number, "m" the reason text, "f" or nothing "{number} - {reason}".
std::string formatText(const HttpStatusCode& code, std::string_view specification);
std::ostream& operator<<(std::ostream& stream, const HttpStatusCode& code);

}  // namespace tolvan::http

template <>
struct fmt::formatter<tolvan::http::HttpStatusCode>
    : tolvan::http::internals::TextFormatter<tolvan::http::HttpStatusCode> {
};
