#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "http/HttpStatusCode.h"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class PauseSignal;
}  // namespace tolvan::fundamentals

namespace tolvan::http {
class HttpRequest;
class RequestSender;
}  // namespace tolvan::http

namespace tolvan::content_system_base {
class ProductContentFile;
}

namespace tolvan::content_system::internals {

// Fetches one secure link: the JSON answer of the content service, repeated after time-outs.
// Blocks the calling thread for the whole fetch.
class SecureUrlFetcher {
public:
    SecureUrlFetcher(http::RequestSender& sender, const fundamentals::AbortSignal& abort,
                     const fundamentals::PauseSignal& pause);

    // The answer's object; empty when aborted. Every attempt sends the request with ten tries of
    // its own. Throws ServerProblemError, NotAuthorizedError (403 and redirects, which are never
    // followed) or, once no attempt is left, ConnectionProblemError.
    Poco::JSON::Object::Ptr fetchNewSecureUrl(std::uint8_t attempts, http::HttpRequest& request);

private:
    http::RequestSender& m_sender;
    const fundamentals::AbortSignal& m_abort;
    const fundamentals::PauseSignal& m_pause;
};

// Whether a CDN's answer says that the signed URL is no longer accepted.
bool doesHttpResponseMeanExpiredSecureUrl(const fundamentals::Optional<http::HttpStatusCode>& status);
// Every file but an extra needs a secure link.
bool requiresSecureUrl(const content_system_base::ProductContentFile& file);
// Diff patches and containers that hold them come through the patches' links.
bool shouldUseDiffPatchProvider(const content_system_base::ProductContentFile& file);

struct SecureUrlQuery {
    fundamentals::ProductId productId;
    bool isDependency = false;
};

struct SecureUrlInfo {
    SecureUrlInfo() = default;
    SecureUrlInfo(fundamentals::ProductId productId, bool isDependency)
        : productId(std::move(productId)), isDependency(isDependency)
    {
    }

    fundamentals::ProductId productId;
    std::string first;
    std::string second;
    bool isDependency = false;
};

bool operator==(const SecureUrlInfo& info, const SecureUrlQuery& query);

// Secure-link records by product and kind of link. Every operation holds the cache's mutex.
class SecureUrlCache {
public:
    // Keeps an existing entry of the same product and kind.
    void addItem(const SecureUrlInfo& info);
    void removeItem(const SecureUrlInfo& info);
    fundamentals::Optional<SecureUrlInfo> findBinaryFileInCache(const SecureUrlQuery& query) const;
    std::string dumpContents() const;

private:
    mutable std::mutex m_mutex;
    std::list<SecureUrlInfo> m_items;
};

}  // namespace tolvan::content_system::internals
