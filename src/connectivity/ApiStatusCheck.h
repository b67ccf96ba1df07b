#pragma once

#include "connectivity/ApiStatus.h"
#include "fundamentals/Optional.h"
#include "http/SynchronousRequest.h"

#include <chrono>

namespace tolvan::fundamentals {
class AbortSignal;
}

namespace tolvan::http {
class AuthenticatedRequestSender;
class HttpRequest;
}  // namespace tolvan::http

namespace tolvan::connectivity {

// The service status document on the API status host.
inline constexpr const char* apiStatusFilename = "desktop-tolvan-client/config.json";

// The status of the services from their status document; empty when no readable 2xx answer came.
// A readable document also becomes the process-wide remote configuration.
fundamentals::Optional<ApiStatus> resolveHttpApiStatus(http::AuthenticatedRequestSender& sender,
                                                       const fundamentals::AbortSignal& abortSignal,
                                                       const http::synchronous_request::RetryPolicy& retryPolicy,
                                                       const std::chrono::seconds& timeout);

// The same, never Unknown and never throwing: every failure counts as Offline.
ApiStatus checkApiStatus(const fundamentals::AbortSignal& abortSignal, http::AuthenticatedRequestSender& sender,
                         bool singleAttempt, const std::chrono::seconds& timeout);

}  // namespace tolvan::connectivity

namespace tolvan::connectivity::internals {

http::HttpRequest apiStatusRequest(bool authenticated, const std::chrono::seconds& timeout);

}  // namespace tolvan::connectivity::internals
