#pragma once

#include "http/HttpRequest.h"
#include "metrics/MetricsApi.h"

#include <chrono>
#include <string_view>

namespace tolvan::metrics::internals::requests {

// The POST of one event, ready to send: JSON content written compactly, the extra headers after
// the content type, the user's token when authorized.
http::HttpRequest createNativeMetricsPostRequest(std::string_view clientId, bool authorize,
                                                 std::chrono::seconds timeout, const Payload& payload,
                                                 const fundamentals::Optional<Headers>& headers,
                                                 const fundamentals::Optional<Poco::JSON::Object>& data,
                                                 const fundamentals::Optional<Meta>& meta,
                                                 const Poco::SharedPtr<Poco::JSON::Object>& campaign);
http::HttpRequest createFrontendMetricsPostRequest(std::string_view clientId, bool authorize,
                                                   std::chrono::seconds timeout, const Payload& payload,
                                                   const fundamentals::Optional<Poco::JSON::Object>& data);

}  // namespace tolvan::metrics::internals::requests
