#include "content_system/ManifestRequests.h"

#include "http/HttpRequest.h"
#include "http/ServiceEndpoint.h"

namespace tolvan::content_system {

http::HttpRequest createManifestOrDepotFileRequest(const std::string& url)
{
    http::HttpRequest request(http::HttpRequest::Priority::High,
                              http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal);
    if (!url.empty()) {
        const http::ExplodedUrl parts = http::explodeUrl(url);
        request.endpoint = parts.endpoint;
        request.path = parts.path;
        request.query = parts.query;
    }
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.timeout = std::chrono::seconds(100);
    request.acceptEncodings = 0;
    return request;
}

}  // namespace tolvan::content_system
