#pragma once

#include "fundamentals/ProductId.h"
#include "http/HttpRequest.h"

#include <cstdint>
#include <string>

// The content-service requests that answer with the CDN list of a product's or the dependencies'
// files: GET over HTTPS to the content-system host, authenticated, priority High, type Normal,
// 10 s per attempt.
namespace tolvan::content_system::internals::multi_cdn {

// HTTPS on the configured content-system host; a port given with the host ("127.0.0.1:8443")
// is kept, a bare host uses 443.
http::ServiceEndpoint contentSystemEndpoint();

// "products/{id}/secure_link" with generation 2, the path and, when not empty, the root.
http::HttpRequest createGetSecureMultiCdnRequest(const fundamentals::ProductId& productId, const std::string& path,
                                                 const std::string& root);
http::HttpRequest createGetSecureUrlRequestGen2(const fundamentals::ProductId& productId, const std::string& path);
// "products/{id}/secure_link" for the depot of a first-generation build.
http::HttpRequest createGetSecureUrlRequestGen1(const fundamentals::ProductId& productId, std::uint64_t buildId);
// "open_link" for the redistributables of a first-generation build.
http::HttpRequest createOpenLinkForDependencyRequestGen1(const std::string& productId, std::uint64_t buildId);
// "open_link" for the dependencies store of generation 2.
http::HttpRequest createOpenLinkForDependencyRequestGen2();

// The URL of a first-generation chunk: the path of its key ("product/…/path") below the URL.
std::string createUrlV1(const std::string& url, const std::string& chunkKey);
// The URL of a second-generation chunk: "/ab/cd/abcd…" of its hash below the URL.
std::string createUrlV2(const std::string& url, const std::string& hash);
// Splits "product/…/path" at "/": the first token is the product id (left as it was when there is
// only one token), the last the path.
void tokenizeV1Url(const std::string& text, fundamentals::ProductId& productId, std::string& path);

}  // namespace tolvan::content_system::internals::multi_cdn
