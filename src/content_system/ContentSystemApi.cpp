/*
 * Asks the content service how far a diff patch between two builds has come and turns its JSON
 * answer into a DiffPatchStatus. The call blocks and runs in a fixed order: build the request,
 * send it, check the HTTP status, parse the body, read the one field, map its text.
 */
#include "content_system/ContentSystemApi.h"

#include "content_system/DiffPatchRequests.h"
#include "http/HttpRequest.h"
#include "http/SynchronousRequest.h"
#include "service_library/Logger.h"
#include "json/JsonError.h"
#include "json/Object.h"

namespace tolvan::content_system {

ContentSystemApi::ContentSystemApi(http::AuthenticatedRequestSender& sender, const fundamentals::AbortSignal& abort)
    : ResponseFetcher(sender, abort)
{
}

ContentSystemApi::~ContentSystemApi() = default;

DiffPatchStatus ContentSystemApi::diffPatchStatus(const fundamentals::QovGameReleaseKey& releaseKey,
                                                  unsigned long long fromBuildId, unsigned long long toBuildId)
{
    service_library::Logger::Info("Requesting diff patch status of product '{}', from build {} to build {}.",
                                  releaseKey.get_value().str(), fromBuildId, toBuildId);
    http::HttpRequest request = diffPatchStatusRequest(releaseKey, fromBuildId, toBuildId);
    // OnlyOnce: a failed request is reported to the caller and not repeated here.
    const http::HttpResponse response = fetchResponse(request, http::synchronous_request::RetryPolicy::OnlyOnce);
    // Checked before parsing, so an error page is reported by its status code and not as malformed
    // JSON.
    if (!response.isSuccess()) {
        throw http::ResponseFetcherError(request.path, response.statusCode);
    }
    const auto document = json::Object::fromBytes(response.content);
    if (!document.hasValue()) {
        throw http::ResponseFetcherError(request.path, "Failed to parse diff patch status response as JSON object: '" +
                                                           response.content.toStdString() + "'");
    }
    std::string status;
    try {
        status = document->get<std::string>("status", "Object");
    } catch (const json::JsonError& error) {
        throw http::ResponseFetcherError(request.path, "Unexpected format of diff patch status response", error);
    }
    // Stands outside the try block: the std::logic_error for an unknown status reaches the caller
    // unwrapped, unlike a missing or mistyped field.
    return toDiffPatchStatus(status);
}

}  // namespace tolvan::content_system
