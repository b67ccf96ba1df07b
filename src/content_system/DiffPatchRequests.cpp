/*
 * Builds the two GET requests about a diff patch between two builds without sending them. A shared
 * helper sets all they have in common; each public function then adds its resource name, its
 * timeout and whether the user's token is sent. For product 42 and builds 100 to 101, the path is
 * "products/42/patches" or "products/42/patch_status", with from_build_id=100 and to_build_id=101
 * in the query.
 */
#include "content_system/DiffPatchRequests.h"

#include "content_system/ManifestRequests.h"
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"
#include "http/HttpRequest.h"

#include <chrono>
#include <string>

namespace tolvan::content_system {

namespace {

http::HttpRequest diffPatchBaseRequest(bool authenticated, const fundamentals::ProductId& productId,
                                       const char* resource, unsigned long long fromBuildId,
                                       unsigned long long toBuildId)
{
    http::HttpRequest request(authenticated, http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.endpoint = internals::multi_cdn::contentSystemEndpoint();
    request.path = QString::fromStdString("products/" + productId.str() + "/" + resource);
    // Decimal digits need no escaping, so the build ids can be added as already encoded text.
    request.query.addEncoded("from_build_id", std::to_string(fromBuildId));
    request.query.addEncoded("to_build_id", std::to_string(toBuildId));
    request.useETagCache = true;
    // The content service's JSON about a patch is outside text like a manifest, bounded alike.
    request.maximumBodyBytes = manifestAnswerBound;
    return request;
}

}  // namespace

http::HttpRequest diffPatchManifestRequest(const fundamentals::ProductId& productId, unsigned long long fromBuildId,
                                           unsigned long long toBuildId)
{
    http::HttpRequest request = diffPatchBaseRequest(false, productId, "patches", fromBuildId, toBuildId);
    // Sent only with the patch manifest request; the status request carries no "_version".
    request.query.addEncoded("_version", "4");
    request.timeout = std::chrono::seconds(20);
    return request;
}

http::HttpRequest diffPatchStatusRequest(const fundamentals::QovGameReleaseKey& releaseKey,
                                         unsigned long long fromBuildId, unsigned long long toBuildId)
{
    // The release key's value serves as the product id in the path.
    http::HttpRequest request = diffPatchBaseRequest(true, fundamentals::ProductId(releaseKey.get_value()),
                                                     "patch_status", fromBuildId, toBuildId);
    request.timeout = std::chrono::seconds(10);
    return request;
}

}  // namespace tolvan::content_system
