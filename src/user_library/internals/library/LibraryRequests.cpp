#include "user_library/internals/library/LibraryRequests.h"

#include "backend_apis/BackendEndpoint.h"
#include "fundamentals/GameReleaseKey.h"
#include "preferences/ConfigurationProvider.h"

#include <fmt/format.h>

namespace tolvan::user_library::internals::library {

namespace {

http::HttpRequest libraryGetRequest(const std::string& path, std::chrono::seconds timeout)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint =
        backend_apis::http_request::backendEndpoint(preferences::ConfigurationProvider::instance().libraryHost(false));
    request.path = QString::fromStdString(path);
    request.timeout = timeout;
    request.useETagCache = true;
    return request;
}

}  // namespace

http::HttpRequest createFetchAllOwnedReleasesRequest(const std::uint64_t& userId,
                                                     const fundamentals::Optional<std::string>& pageToken)
{
    http::HttpRequest request = libraryGetRequest(fmt::format("users/{}/releases", userId), std::chrono::seconds(60));
    if (pageToken.hasValue()) {
        request.query.addEncoded("page_token", *pageToken);
    }
    return request;
}

http::HttpRequest createGetLibraryForGameRequest(const fundamentals::GameReleaseKey& key, std::uint64_t userId)
{
    using backend_apis::http_request::pathSegment;
    return libraryGetRequest(fmt::format("users/{}/platforms/{}/external_releases/{}", userId,
                                         pathSegment(key.platform().str()), pathSegment(key.platformProductId())),
                             std::chrono::seconds(20));
}

}  // namespace tolvan::user_library::internals::library
