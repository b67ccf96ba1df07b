#include "http/internals/RequestContext.h"

#include "service_library/LogCapture.h"

#include <QNetworkReply>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <stdexcept>

namespace tolvan::http::internals {
namespace {

using ErrorType = ResponseListener::ErrorType;

RequestContext classificationContext()
{
    HttpRequest request(HttpRequest::AuthenticationMethod::NoAuthentication, HttpRequest::Type::Normal,
                        HttpRequest::Priority::Medium);
    request.endpoint = ServiceEndpoint{Scheme::Https, "api.example.invalid", 443};
    request.path = "items";
    request.query.emplace("token", "0123456789abcdef");
    return RequestContext::create(request, nullptr);
}

ErrorType classified(const std::exception& exception, bool active)
{
    RequestContext context = classificationContext();
    try {
        throw std::runtime_error("thrown");
    } catch (const std::exception&) {
        handleResponseException(context, exception, active);
    }
    return *context.error;
}

TEST(RequestContextTest, CarriesClearAndMaskedUrlsAndAnEmptyETag)
{
    const RequestContext context = classificationContext();
    EXPECT_EQ(context.fullUrl, "https://api.example.invalid/items?token=0123456789abcdef");
    EXPECT_EQ(context.logUrl, "https://api.example.invalid/items?token=0123\u2026");
    ASSERT_TRUE(context.eTag.hasValue());
    EXPECT_EQ(context.eTag->requestUrlHash(), etags_caching::hashRequestUrl(context.fullUrl));
    EXPECT_EQ(context.eTag->eTag(), "");

    RequestContext redirected = context;
    redirected.redirected(QUrl("https://other.example.invalid:8443/next?a=1"));
    EXPECT_EQ(redirected.fullUrl, "https://other.example.invalid:8443/next?a=1");
    EXPECT_EQ(redirected.requestId, context.requestId);
}

TEST(FailureClassificationTest, ExceptionsFollowTheTable)
{
    EXPECT_EQ(classified(std::logic_error("x"), true), ErrorType::Other);
    EXPECT_EQ(classified(std::logic_error("x"), false), ErrorType::BrokenDueToPauseOrAbort);
    EXPECT_EQ(classified(HttpResponseError(), true), ErrorType::BrokenDueToPauseOrAbort);
    EXPECT_EQ(classified(HttpResponseError("body", std::exception()), true), ErrorType::Other);
    EXPECT_EQ(classified(HttpResponseError("body", std::exception()), false), ErrorType::BrokenDueToPauseOrAbort);
}

TEST(FailureClassificationTest, AnEarlierErrorIsKept)
{
    service_library::LogCapture capture;
    RequestContext context = classificationContext();
    context.error = ErrorType::Timeout;
    handleResponseException(context, std::logic_error("late"), true);
    EXPECT_EQ(*context.error, ErrorType::Timeout);
    EXPECT_TRUE(capture.contains("Context error already set. Exception error is Other."));
    EXPECT_FALSE(capture.contains("0123456789"));
}

TEST(FailureClassificationTest, NetworkErrorsFollowTheTable)
{
    struct Row {
        int error;
        ErrorType active;
        ErrorType stopping;
    };
    const Row rows[] = {
        {QNetworkReply::ConnectionRefusedError, ErrorType::ServerProblemError, ErrorType::ServerProblemError},
        {QNetworkReply::RemoteHostClosedError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::Other},
        {QNetworkReply::HostNotFoundError, ErrorType::HostNotFound, ErrorType::HostNotFound},
        {QNetworkReply::TimeoutError, ErrorType::Timeout, ErrorType::Timeout},
        {QNetworkReply::OperationCanceledError, ErrorType::BrokenDueToPauseOrAbort, ErrorType::BrokenDueToPauseOrAbort},
        {QNetworkReply::SslHandshakeFailedError, ErrorType::ServerProblemError, ErrorType::ServerProblemError},
        {QNetworkReply::TemporaryNetworkFailureError, ErrorType::ConnectionProblemError,
         ErrorType::ConnectionProblemError},
        {QNetworkReply::NetworkSessionFailedError, ErrorType::BrokenDueToPauseOrAbort,
         ErrorType::ConnectionProblemError},
        {QNetworkReply::BackgroundRequestNotAllowedError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::TooManyRedirectsError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::InsecureRedirectError, ErrorType::Other, ErrorType::Other},
        {QNetworkReply::UnknownNetworkError, ErrorType::Other, ErrorType::Other},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(determineListenerErrorType(row.error, true), row.active) << row.error;
        EXPECT_EQ(determineListenerErrorType(row.error, false), row.stopping) << row.error;
    }
    service_library::LogCapture capture;
    EXPECT_EQ(determineListenerErrorType(QNetworkReply::ProxyConnectionRefusedError, true), ErrorType::Other);
    EXPECT_TRUE(capture.contains("Failed to find the mapping of a Qt error number 101 to a response error type."));
}

}  // namespace
}  // namespace tolvan::http::internals
