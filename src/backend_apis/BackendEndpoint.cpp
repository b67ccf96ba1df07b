/*
 * Prepares the pieces of a backend request, leaving URL parsing and escaping to the http helpers,
 * and words a response's status for messages.
 */
#include "backend_apis/BackendEndpoint.h"

#include "http/HttpRequest.h"
#include "http/RequestHeaders.h"

namespace tolvan::backend_apis::http_request {

http::ServiceEndpoint backendEndpoint(const std::string& host)
{
    return http::explodeUrl("https://" + host).endpoint;
}

std::string pathSegment(std::string_view text)
{
    // A path segment keeps the same unreserved characters as a query value.
    return http::encodeQueryValue(text);
}

std::string relativePath(std::string_view path)
{
    // Every leading slash goes: "//a/b" becomes "a/b", and a path of slashes alone becomes empty.
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    return std::string(path);
}

std::string statusText(const http::HttpResponse& response)
{
    return response.statusCode.hasValue() ? std::to_string(static_cast<int>(*response.statusCode))
                                          : std::string("none");
}

}  // namespace tolvan::backend_apis::http_request
