#include "http/HttpStatusCode.h"
#include "http/ServiceEndpoint.h"

#include "service_library/LogCapture.h"
#include "test_support/Streamed.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <stdexcept>

namespace tolvan::http {
namespace {

TEST(UrlTest, UrlsSplitIntoEndpointPathAndQuery)
{
    const ExplodedUrl url = explodeUrl("HTTPS://Host/a/b?x=1&y");
    EXPECT_EQ(url.endpoint, (ServiceEndpoint{Scheme::Https, "host", 443}));
    EXPECT_EQ(url.path, "a/b");
    EXPECT_EQ(url.query, QueryParameters(QueryParameters::Base{{"x", "1"}, {"y", ""}}));
    EXPECT_EQ(fmt::format("{}", url), "https://host/a/b?x=1&y");

    const ExplodedUrl withPort = explodeUrl("http://host:8080/");
    EXPECT_EQ(withPort.endpoint.port, 8080);
    EXPECT_EQ(withPort.path, "");
    EXPECT_EQ(fmt::format("{}", withPort.endpoint), "http://host:8080");
    EXPECT_EQ(fmt::format("{}", explodeUrl("http://host/").endpoint), "http://host");
    EXPECT_EQ(test_support::streamed(explodeUrl("https://127.0.0.1:4443/x").endpoint), "https://127.0.0.1:4443");

    const ExplodedUrl file = explodeUrl("file:///tmp/x");
    EXPECT_EQ(file.endpoint.scheme, Scheme::File);
    EXPECT_EQ(file.endpoint.host, "");
    EXPECT_FALSE(file.endpoint.port.has_value());
    EXPECT_EQ(file.path, "tmp/x");

    const ExplodedUrl encoded = explodeUrl("https://host/a%20b?t=a%2Bb%2Fc%3Dd");
    EXPECT_EQ(encoded.path, "a%20b");
    EXPECT_EQ(encoded.query.begin()->second, "a%2Bb%2Fc%3Dd");
}

TEST(UrlTest, BadUrlsThrowUriErrorWithTheUrl)
{
    struct Row {
        std::string url;
        std::string reason;
    };
    const Row rows[] = {
        {"mailto:x", "Failed to determine the correct service endpoint scheme."},
        {"http:///path", "URL is missing the domain"},
        {"about:blank", "URL is missing the domain"},
        {"http://exa mple.invalid/", "Failed to identify the string as a URL."},
    };
    for (const Row& row : rows) {
        try {
            explodeUrl(row.url);
            ADD_FAILURE() << row.url;
        } catch (const UriError& error) {
            EXPECT_THAT(error.message(), testing::EndsWith(row.reason)) << row.url;
            EXPECT_FALSE(error.uri().empty()) << row.url;
        }
    }
    EXPECT_EQ(UriError().message(), "There is an error within the URI, but not supplied.");
    EXPECT_EQ(UriError("x:y", "Why.").message(), "There is an error within the URI(x:y). Why.");
    EXPECT_THROW(defaultPort(Scheme::File), UriError);
}

TEST(UrlTest, AnAboutUrlWithAHostHasNoPort)
{
    service_library::LogCapture capture;
    const ExplodedUrl url = explodeUrl("about://host/x");
    EXPECT_FALSE(url.endpoint.port.has_value());
    EXPECT_TRUE(capture.contains("No default port found for scheme 'about'."));
}

TEST(UrlTest, EndpointsOrderBySchemeHostAndPort)
{
    const ServiceEndpoint a{Scheme::Http, "a", 80};
    const ServiceEndpoint b{Scheme::Http, "ab", 80};
    const ServiceEndpoint noPort{Scheme::Http, "a", std::nullopt};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a < (ServiceEndpoint{Scheme::Https, "a", 80}));
    EXPECT_TRUE(a < noPort);
    EXPECT_FALSE(noPort < a);
    EXPECT_FALSE(noPort < noPort);
    EXPECT_TRUE(a < (ServiceEndpoint{Scheme::Http, "a", 81}));
}

TEST(StatusCodeTest, ExactlyTheAcceptedCodesConvert)
{
    int accepted = 0;
    for (int code = 0; code < 1000; ++code) {
        try {
            EXPECT_EQ(toInt(toHttpStatusCode(code)), code);
            EXPECT_FALSE(httpStatusCodeMessage(toHttpStatusCode(code)).empty());
            ++accepted;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), fmt::format("Failed to covert '{}' to an HTTP status code.", code));
        }
    }
    EXPECT_EQ(accepted, 63);
    for (const int missing : {306, 419, 420, 427, 430, 509}) {
        EXPECT_THROW(toHttpStatusCode(missing), std::logic_error) << missing;
    }
}

TEST(StatusCodeTest, ReasonTextsAndTextForms)
{
    EXPECT_EQ(httpStatusCodeMessage(HttpStatusCode::ImATeapot), "I'm A Teapot");
    EXPECT_EQ(httpStatusCodeMessage(HttpStatusCode::NonAuthoritativeInformation), "Non-authoritative Information");
    EXPECT_EQ(httpStatusCodeMessage(HttpStatusCode::MultiStatus), "Multi Status");
    EXPECT_EQ(httpStatusCodeMessage(HttpStatusCode::MultipleChoice), "Multiple Choice");
    EXPECT_EQ(fmt::format("{}", HttpStatusCode::SiteIsOverloaded), "529 - Site Is Overloaded");
    EXPECT_EQ(fmt::format("{:f}", HttpStatusCode::NotFound), "404 - Not Found");
    EXPECT_EQ(fmt::format("{:c}", HttpStatusCode::NotFound), "404");
    EXPECT_EQ(fmt::format("{:m}", HttpStatusCode::NotFound), "Not Found");
    EXPECT_EQ(test_support::streamed(HttpStatusCode::Ok), "200 - OK");
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), HttpStatusCode::Ok), fmt::format_error);
    EXPECT_THROW(httpStatusCodeMessage(static_cast<HttpStatusCode>(306)), std::logic_error);
}

}  // namespace
}  // namespace tolvan::http
