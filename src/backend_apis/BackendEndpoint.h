#pragma once

#include "http/ServiceEndpoint.h"

#include <string>

namespace tolvan::backend_apis::http_request {

// The https endpoint of a backend host as the configuration names it, without a scheme: port 443
// unless the host carries its own port (as a developer's endpoint override may, "127.0.0.1:8443").
http::ServiceEndpoint backendEndpoint(const std::string& host);

}  // namespace tolvan::backend_apis::http_request
