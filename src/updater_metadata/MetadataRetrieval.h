#pragma once

#include "fundamentals/SimpleClock.h"
#include "http/SynchronousRequest.h"
#include "updater_metadata/UpdaterEnumerations.h"

#include <chrono>
#include <string>

class QByteArray;

namespace tolvan::http {
class HttpResponse;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::updater_metadata {

// Fetches one published document synchronously with "Cache-Control: no-cache" and the time-out.
// A 504 answer is Timeout and leaves `body` as it was; otherwise the answer's body goes into
// `body` and the result is Ok for a success, OtherError for a failed request or any other status.
// Errors of the HTTP layer pass through. Runs on the caller's thread, which it blocks.
MetadataRetrievalResult retrieveContents(http::RequestSender& sender, const std::string& url, QByteArray& body,
                                         http::HttpResponse& response,
                                         http::synchronous_request::RetryPolicy retryPolicy,
                                         std::chrono::seconds timeout,
                                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);

}  // namespace tolvan::updater_metadata
