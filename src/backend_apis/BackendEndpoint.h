#pragma once

#include "http/ServiceEndpoint.h"

#include <string>
#include <string_view>

namespace tolvan::http {
class HttpResponse;
}

namespace tolvan::backend_apis::http_request {

// The https endpoint of a backend host as the configuration names it, without a scheme: port 443
// unless the host carries its own port (as a developer's endpoint override may, "127.0.0.1:8443").
http::ServiceEndpoint backendEndpoint(const std::string& host);

// The text as one path segment: every byte outside letters, digits, "-", ".", "_" and "~" as %XX
// ("steam_a b/c" becomes "steam_a%20b%2Fc").
std::string pathSegment(std::string_view text);

// The path of a backend request without a leading "/": the transport writes the one after the host.
std::string relativePath(std::string_view path);

// The response's status number as failure messages show it, "none" without one.
std::string statusText(const http::HttpResponse& response);

}  // namespace tolvan::backend_apis::http_request
