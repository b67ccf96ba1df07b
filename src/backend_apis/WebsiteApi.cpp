#include "backend_apis/WebsiteApi.h"

#include "backend_apis/BackendEndpoint.h"
#include "fundamentals/Language.h"
#include "preferences/ConfigurationProvider.h"
#include "json/Object.h"

#include <Poco/JSON/Object.h>

#include <chrono>

namespace tolvan::backend_apis {

namespace http_request {

http::HttpRequest newsRequest(const fundamentals::language::Language& language,
                              const fundamentals::Optional<std::string>& pageToken, std::uint64_t limit)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = backendEndpoint(preferences::ConfigurationProvider::instance().qovWwwHost(false));
    request.path = "api/news";
    request.query.addEncoded("language_code", language.code());
    request.query.emplace("limit", std::to_string(limit));
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
    request.timeout = std::chrono::seconds(20);
    request.useETagCache = true;
    return request;
}

}  // namespace http_request

WebsiteApi::WebsiteApi(const fundamentals::AbortSignal& abort, http::AuthenticatedRequestSender& sender)
    : ResponseFetcher(sender, abort)
{
}

WebsiteApi::~WebsiteApi() = default;

Poco::JSON::Array WebsiteApi::news(const fundamentals::language::Language& language, std::uint64_t limit)
{
    Poco::JSON::Array result;
    fetchAndParsePaginatedResponse(
        [&language, limit](const fundamentals::Optional<std::string>& token) {
            return http_request::newsRequest(language, token, limit);
        },
        [&result, limit](const Poco::JSON::Object& item) {
            result.add(Poco::JSON::Object::Ptr(new Poco::JSON::Object(json::Object::fromPoco(item).underlying())));
            return result.size() < limit;
        });
    return result;
}

}  // namespace tolvan::backend_apis
