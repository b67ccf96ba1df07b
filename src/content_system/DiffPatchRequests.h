#pragma once

#include "fundamentals/ProductId.h"
#include "fundamentals/QovGameReleaseKey.h"

namespace tolvan::http {
class HttpRequest;
}

namespace tolvan::content_system {

// The content-system service's answer whether a diff patch leads from one build of the product
// to another: GET "products/{id}/patches", without user token, 20 s, through the ETag cache.
http::HttpRequest diffPatchManifestRequest(const fundamentals::ProductId& productId, unsigned long long fromBuildId,
                                           unsigned long long toBuildId);

// How far the service is with such a patch: GET "products/{id}/patch_status" with the user's
// token, 10 s, through the ETag cache.
http::HttpRequest diffPatchStatusRequest(const fundamentals::QovGameReleaseKey& releaseKey,
                                         unsigned long long fromBuildId, unsigned long long toBuildId);

}  // namespace tolvan::content_system
