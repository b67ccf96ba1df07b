/*
 * Sends a GET for one URL through the synchronous request helper and reduces the outcome to Ok,
 * Timeout or OtherError.
 */
#include "updater_metadata/MetadataRetrieval.h"

#include "fundamentals/AbortSignal.h"
#include "http/HttpRequest.h"
#include "http/HttpStatusCode.h"
#include "http/ServiceEndpoint.h"
#include "service_library/Logger.h"

#include <QByteArray>

namespace tolvan::updater_metadata {

MetadataRetrievalResult retrieveContents(http::RequestSender& sender, const std::string& url, QByteArray& body,
                                         http::HttpResponse& response,
                                         http::synchronous_request::RetryPolicy retryPolicy,
                                         std::chrono::seconds timeout,
                                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
{
    using http::synchronous_request::RequestState;
    // The request takes the endpoint, path and query separately, so the URL is split first.
    const http::ExplodedUrl parts = http::explodeUrl(url);
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::NoAuthentication,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::Medium);
    request.method = http::HttpMethod::Get;
    request.endpoint = parts.endpoint;
    request.path = parts.path;
    request.query = parts.query;
    request.headers.replace("Cache-Control", "no-cache");
    request.timeout = timeout;

    // The signal passed cannot abort, so a caller has no way to cancel through this function.
    const RequestState state = http::synchronous_request::makeRequest(sender, request, response, retryPolicy,
                                                                      fundamentals::AbortSignal::nonAbortable_, clock);
    service_library::Logger::Debug("Retrieving contents finished, request state is {}.", state);

    // Tested before the request state, so a 504 is a Timeout even when the state is Failed. The
    // status is optional and must be checked before it is read.
    if (response.statusCode.hasValue() && *response.statusCode == http::HttpStatusCode::GatewayTimeout) {
        return MetadataRetrievalResult::Timeout;
    }
    // Copied before success is judged: after a 404 the caller gets OtherError and still finds the
    // answer's text in `body`.
    body = response.content;
    if (state == RequestState::Failed) {
        return MetadataRetrievalResult::OtherError;
    }
    return response.isSuccess() ? MetadataRetrievalResult::Ok : MetadataRetrievalResult::OtherError;
}

}  // namespace tolvan::updater_metadata
