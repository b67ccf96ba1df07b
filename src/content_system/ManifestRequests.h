#pragma once

#include <string>

namespace tolvan::http {
class HttpRequest;
}

namespace tolvan::content_system {

// The GET request of a manifest or depot file at the URL (none for an empty URL, for callers that
// complete it per CDN): no user token, 100 s, and no accepted encodings, so the body arrives
// exactly as stored.
http::HttpRequest createManifestOrDepotFileRequest(const std::string& url);

}  // namespace tolvan::content_system
