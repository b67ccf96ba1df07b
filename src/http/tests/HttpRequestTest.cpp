#include "http/HttpRequest.h"
#include "http/ResponseListener.h"

#include "test_support/Streamed.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <stdexcept>

namespace tolvan::http {
namespace {

using testing::HasSubstr;

HttpRequest makeRequest(const std::string& path = "users/1")
{
    HttpRequest request(HttpRequest::AuthenticationMethod::NoAuthentication, HttpRequest::Type::Normal,
                        HttpRequest::Priority::Medium);
    request.method = HttpMethod::Get;
    request.endpoint = ServiceEndpoint{Scheme::Https, "api.example.invalid", 443};
    request.path = QString::fromStdString(path);
    return request;
}

HttpResponse responseWithStatus(fundamentals::Optional<HttpStatusCode> status)
{
    HttpResponse response;
    response.statusCode = status;
    return response;
}

TEST(HttpRequestTest, IdsAreUniqueAndCopiesShareIdAndState)
{
    const HttpRequest first = makeRequest();
    const HttpRequest second = makeRequest();
    EXPECT_GE(first.requestId(), 1u);
    EXPECT_GT(second.requestId(), first.requestId());

    HttpRequest copy = first;
    EXPECT_EQ(copy.requestId(), first.requestId());
    copy.currentState()->abort();
    EXPECT_TRUE(first.currentState()->isAborted());
    EXPECT_FALSE(second.currentState()->isAbortedOrPaused());

    HttpRequest moved = std::move(copy);
    EXPECT_EQ(copy.currentState(), nullptr);  // NOLINT: the moved-from state is what is tested
    EXPECT_TRUE(moved.currentState()->isAborted());
}

TEST(HttpRequestTest, PauseAndAbortMoveThroughTheStates)
{
    HttpRequest request = makeRequest();
    const auto state = request.currentState();
    state->pause();
    EXPECT_TRUE(state->isAbortedOrPaused());
    EXPECT_FALSE(state->isAborted());
    state->unpause();
    EXPECT_FALSE(state->isAbortedOrPaused());
    state->pause();
    state->abort();
    state->unpause();
    const auto lock = state->guardStates();
    EXPECT_TRUE(state->isAborted(lock));
    EXPECT_TRUE(state->isAbortedOrPaused(lock));
}

TEST(HttpRequestTest, EqualityNeedsTheIdAndOnePathInsideTheOther)
{
    const HttpRequest request = makeRequest("users/1/releases");
    HttpRequest copy = request;
    copy.path = "1/rel";
    EXPECT_TRUE(request == copy);
    copy.path = "users/2";
    EXPECT_FALSE(request == copy);
    EXPECT_FALSE(request == makeRequest("users/1/releases"));
}

TEST(HttpRequestTest, FillerRunsAndErrorsAreRecognised)
{
    HttpRequest request = makeRequest();
    EXPECT_EQ(request.fillRequest(), HttpRequest::FillResult::NoFiller);
    request.setRequestFiller([](HttpRequest& filled) {
        filled.path = "signed";
        return HttpRequest::FillResult::ServerProblemError;
    });
    EXPECT_EQ(request.fillRequest(), HttpRequest::FillResult::ServerProblemError);
    EXPECT_EQ(request.path, "signed");
    EXPECT_FALSE(isError(HttpRequest::FillResult::Success));
    EXPECT_TRUE(isError(HttpRequest::FillResult::RetriesCountReached));
    EXPECT_EQ(toResponseListenerError(HttpRequest::FillResult::ConnectionProblemError),
              ResponseListener::ErrorType::ConnectionProblemError);
    try {
        toResponseListenerError(HttpRequest::FillResult::Success);
        ADD_FAILURE() << "Success is no error";
    } catch (const error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "'Success' is not an error.");
    }
}

TEST(HttpRequestTest, ResponsePredicates)
{
    const HttpResponse none = responseWithStatus(fundamentals::nullOpt);
    EXPECT_FALSE(none.isSuccess());
    EXPECT_FALSE(none.isClientError());
    EXPECT_FALSE(none.isServerError());
    EXPECT_FALSE(none.isRedirection());
    EXPECT_FALSE(none.isStatusInRange(0, 1000));
    EXPECT_TRUE(none.isModified());

    const HttpResponse notModified = responseWithStatus(HttpStatusCode::NotModified);
    EXPECT_FALSE(notModified.isRedirection());
    EXPECT_FALSE(notModified.isModified());
    EXPECT_TRUE(responseWithStatus(HttpStatusCode::Found).isRedirection());
    EXPECT_TRUE(responseWithStatus(HttpStatusCode::SiteIsOverloaded).isServerError());
    EXPECT_TRUE(responseWithStatus(HttpStatusCode::NotFound).isClientError());
    EXPECT_TRUE(responseWithStatus(HttpStatusCode::NoContent).isSuccess());
}

TEST(HttpRequestTest, HeadersCompareNamesRegardlessOfCase)
{
    HttpResponse response;
    EXPECT_EQ(response.eTag(), "");
    EXPECT_FALSE(response.retryAfter().hasValue());
    response.headers.emplace("etag", "x");
    response.headers.emplace("ETag", "y");
    response.headers.emplace("RETRY-AFTER", "120");
    EXPECT_EQ(response.eTag(), "x");
    EXPECT_EQ(*response.retryAfter(), "120");

    RequestHeaders headers;
    headers.emplace("Content-Type", "text/plain");
    headers.emplace("CONTENT-TYPE", "text/html");
    headers.emplace("Accept", "*/*");
    headers.replace("content-type", "application/json");
    EXPECT_EQ(headers.count("Content-Type"), 1u);
    EXPECT_EQ(headers.firstValue("Content-type"), "application/json");
    EXPECT_EQ(fmt::format("{}", headers), "Accept:*/*\ncontent-type:application/json");
}

TEST(HttpRequestTest, QueryTextsOrderEntriesAndMaskSensitiveValues)
{
    QueryParameters query;
    EXPECT_EQ(fmt::format("{}", query), "");
    query.emplace("b", "");
    query.emplace("a", "1");
    EXPECT_EQ(fmt::format("{}", query), "?a=1&b");
    query.emplace("Token", "0123456789abcdef");
    EXPECT_EQ(fmt::format("{}", query), "?a=1&b&Token=0123456789abcdef");
    EXPECT_EQ(fmt::format("{:o}", query), "?a=1&b&Token=0123\u2026");

    QueryParameters other;
    other.emplace("A", "1");
    EXPECT_FALSE(QueryParameters(QueryParameters::Base{{"a", "1"}}) == other);
    EXPECT_TRUE(QueryParameters(QueryParameters::Base{{"A", "1"}}) == other);
}

TEST(HttpRequestTest, QueryValuesAreEncodedKeepingUnreservedCharacters)
{
    EXPECT_EQ(encodeQueryValue("a+b/c=d"), "a%2Bb%2Fc%3Dd");
    EXPECT_EQ(encodeQueryValue("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(encodeQueryValue("a b&\xC3\xA9"), "a%20b%26%C3%A9");
    HttpRequest request = makeRequest("items");
    request.query.addEncoded("page_token", "a+b/c=d");
    EXPECT_EQ(fmt::format("{:u}", request), "https://api.example.invalid/items?page_token=a%2Bb%2Fc%3Dd");
}

TEST(HttpRequestTest, TextFormsOfARequestMaskSecrets)
{
    HttpRequest request = makeRequest("users/1");
    EXPECT_EQ(fmt::format("{:u}", request), "https://api.example.invalid/users/1");
    EXPECT_THAT(fmt::format("{}", request),
                testing::EndsWith("Url: https://api.example.invalid/users/1\n\nContent: EMPTY\n"));

    request.query.emplace("refresh_token", "0123456789abcdefghij");
    request.headers.emplace("Authorization", "Bearer 0123456789abcdefghij");
    request.content = R"({"password":"hunter2hunter2"})";
    EXPECT_EQ(fmt::format("{:u}", request), "https://api.example.invalid/users/1?refresh_token=0123456789abcdefghij");
    EXPECT_EQ(fmt::format("{:uo}", request), "https://api.example.invalid/users/1?refresh_token=0123\u2026");
    const std::string dump = fmt::format("{}", request);
    EXPECT_THAT(dump, HasSubstr("Method: Get\n"));
    EXPECT_THAT(dump, HasSubstr("Version: HTTP 1.1\n"));
    EXPECT_THAT(dump, HasSubstr("Authorization:Bear\u2026"));
    EXPECT_THAT(dump, testing::Not(HasSubstr("0123456789")));
    EXPECT_THAT(dump, testing::Not(HasSubstr("hunter2")));
    EXPECT_EQ(test_support::streamed(request), dump);

    HttpResponse response = responseWithStatus(HttpStatusCode::NotFound);
    response.requestId = 7;
    response.content = "abc";
    EXPECT_EQ(fmt::format("{}", response), "[HTTP RESPONSE][ID 7]\nResponse code: 404 - Not Found (3 bytes)\n\n");
    EXPECT_THAT(fmt::format("{}", HttpResponse()), HasSubstr("Response code: <NULL> (0 bytes)"));
}

TEST(HttpRequestTest, CookiesAreInsertedIntoACookieHeader)
{
    struct Row {
        std::string header;
        std::string expected;
    };
    const Row rows[] = {
        {"a=1; qov_language=en; b=2", "a=1; qov_language=de; b=2"},
        {"", "qov_language=de"},
        {"x=1", "x=1; qov_language=de"},
        {"qov_language=en", "qov_language=de"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(insertCookieIntoCookieHeader(CookiesHeaderLanguageField, "de", row.header), row.expected)
            << row.header;
    }
    EXPECT_EQ(Cookie("a", "1"), Cookie("a", "1", std::nullopt, std::nullopt));
    EXPECT_FALSE(Cookie("a", "1") == Cookie("a", "1", "example.invalid", std::nullopt));
}

TEST(HttpRequestTest, EnumerationTextForms)
{
    EXPECT_EQ(fmt::format("{:f}", HttpMethod::Post), "3 (Post)");
    EXPECT_EQ(fmt::format("{:r}", HttpMethod::Post), "3");
    EXPECT_EQ(fmt::format("{}", HttpVersion::Http1_0), "1.0");
    EXPECT_EQ(fmt::format("{}", HttpRequest::AcceptEncoding::Gzip), "gzip");
    EXPECT_EQ(fmt::format("{:n}", ResponseListener::ErrorType::BrokenDueToPauseOrAbort), "BrokenDueToPauseOrAbort");
    EXPECT_EQ(test_support::streamed(HttpRequest::Type::GameDownload), "GameDownload");
    EXPECT_THROW((void)fmt::format("{}", static_cast<HttpMethod>(9)), std::logic_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), HttpMethod::Get), fmt::format_error);
}

}  // namespace
}  // namespace tolvan::http
