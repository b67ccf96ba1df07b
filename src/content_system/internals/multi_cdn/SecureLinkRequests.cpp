/*
 * Builds the GET requests that ask the content-system host for secure links, and turns a link from
 * such an answer into the URL of one chunk. Each request builder starts from one shared base
 * request and adds only its path and query parameters. The URL functions put the chunk's path in
 * front of the link's query, so the parameters that came with the link stay at the end. Nothing is
 * sent here and no state is kept; the host is read from the configuration.
 */
#include "content_system/internals/multi_cdn/SecureLinkRequests.h"

#include "content_system/ManifestRequests.h"
#include "content_system/internals/HashDerivedUri.h"
#include "preferences/ConfigurationProvider.h"

namespace tolvan::content_system::internals::multi_cdn {
namespace {

http::HttpRequest secureLinkBaseRequest(const std::string& path)
{
    http::HttpRequest request(http::HttpRequest::AuthenticationMethod::AuthorizationHeader,
                              http::HttpRequest::Type::Normal, http::HttpRequest::Priority::High);
    request.method = http::HttpMethod::Get;
    request.version = http::HttpVersion::Http1_1;
    request.timeout = std::chrono::seconds(10);
    // A redirect of a secure link means the link was refused; it is never followed.
    request.followRedirects = false;
    // An answer of a few links: one as long as a manifest is given up while it arrives.
    request.maximumBodyBytes = manifestAnswerBound;
    // Looked up again for each request, so no host is held between requests.
    request.endpoint = contentSystemEndpoint();
    request.path = QString::fromStdString(path);
    return request;
}

// The suffix extends the path, not the query: "host/store?sig=1" with "/ab" becomes
// "host/store/ab?sig=1". Without a question mark the suffix goes at the very end. With several,
// the last one counts as the start of the query.
std::string secureLinkInsertBeforeQuery(const std::string& url, const std::string& suffix)
{
    const std::size_t question = url.rfind('?');
    if (question == std::string::npos) {
        return url + suffix;
    }
    return url.substr(0, question) + suffix + url.substr(question);
}

}  // namespace

http::ServiceEndpoint contentSystemEndpoint()
{
    return http::httpsEndpoint(preferences::ConfigurationProvider::instance().contentSystemHost(false));
}

http::HttpRequest createGetSecureMultiCdnRequest(const fundamentals::ProductId& productId, const std::string& path,
                                                 const std::string& root)
{
    http::HttpRequest request = secureLinkBaseRequest("products/" + productId.str() + "/secure_link");
    request.query.addEncoded("generation", "2");
    request.query.addEncoded("path", path);
    request.query.addEncoded("_version", "2");
    // An empty root leaves the parameter out altogether instead of sending it without a value; the
    // generation 2 request for a single path relies on this.
    if (!root.empty()) {
        request.query.addEncoded("root", root);
    }
    return request;
}

http::HttpRequest createGetSecureUrlRequestGen2(const fundamentals::ProductId& productId, const std::string& path)
{
    return createGetSecureMultiCdnRequest(productId, path, std::string());
}

// Build 42 is asked for as the path "/osx/42". This request carries a type and, unlike the other
// ones here, no generation parameter.
http::HttpRequest createGetSecureUrlRequestGen1(const fundamentals::ProductId& productId, std::uint64_t buildId)
{
    http::HttpRequest request = secureLinkBaseRequest("products/" + productId.str() + "/secure_link");
    request.query.addEncoded("type", "depot");
    request.query.addEncoded("path", "/osx/" + std::to_string(buildId));
    request.query.addEncoded("_version", "2");
    return request;
}

http::HttpRequest createOpenLinkForDependencyRequestGen1(const std::string& productId, std::uint64_t buildId)
{
    http::HttpRequest request = secureLinkBaseRequest("open_link");
    request.query.addEncoded("generation", "1");
    request.query.addEncoded("path", "redists/" + productId + "/" + std::to_string(buildId));
    request.query.addEncoded("_version", "2");
    return request;
}

http::HttpRequest createOpenLinkForDependencyRequestGen2()
{
    http::HttpRequest request = secureLinkBaseRequest("open_link");
    request.query.addEncoded("generation", "2");
    request.query.addEncoded("path", "/dependencies/store/");
    request.query.addEncoded("_version", "2");
    return request;
}

// Only the last token of the key reaches the URL: the key "12/main/abc" with "host/store?sig=1"
// gives "host/store/abc?sig=1".
std::string createUrlV1(const std::string& url, const std::string& chunkKey)
{
    // The tokenizer needs a place for the product id, which plays no part in the URL.
    fundamentals::ProductId ignored;
    std::string path;
    tokenizeV1Url(chunkKey, ignored, path);
    return secureLinkInsertBeforeQuery(url, "/" + path);
}

std::string createUrlV2(const std::string& url, const std::string& hash)
{
    return secureLinkInsertBeforeQuery(url, "/" + createHashDerivedUri(hash));
}

// Tokens between the first and the last are dropped, and blanks around a token are trimmed: " 12 /
// main /abc" gives the product id "12" and the path "abc". A text ending in a slash gives an empty
// path.
void tokenizeV1Url(const std::string& text, fundamentals::ProductId& productId, std::string& path)
{
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        std::string token = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const auto first = token.find_first_not_of(" \t\r\n");
        const auto last = token.find_last_not_of(" \t\r\n");
        // A blank token is kept as an empty string, so there is one token more than there are
        // slashes and the list is never empty when its front and back are read.
        tokens.push_back(first == std::string::npos ? std::string() : token.substr(first, last - first + 1));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    if (tokens.size() == 1) {
        path = tokens.front();
        return;
    }
    productId = fundamentals::ProductId(tokens.front());
    path = tokens.back();
}

}  // namespace tolvan::content_system::internals::multi_cdn
