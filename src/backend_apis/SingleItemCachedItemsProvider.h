#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/PauseSignal.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ResponseFetcher.h"

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace tolvan::backend_apis {

// One backend item per key, fetched on demand with one request per key and cached per key. The
// shared lock is held during a fetch and given up only to store its result.
template <typename Key, typename Item>
class SingleItemCachedItemsProvider : public BackendCachedItemsProviderBase {
public:
    using RequestBuilder = std::function<http::HttpRequest(const Key&)>;
    using ResponseParser = std::function<fundamentals::Optional<Item>(
        const fundamentals::AbortSignal&, const fundamentals::PauseSignal&, const http::HttpResponse&)>;

    SingleItemCachedItemsProvider(std::string name, http::AuthenticatedRequestSender& sender,
                                  RequestBuilder requestBuilder, ResponseParser responseParser)
        : BackendCachedItemsProviderBase(std::move(name)), m_sender(sender),
          m_requestBuilder(std::move(requestBuilder)), m_responseParser(std::move(responseParser))
    {
    }

    ~SingleItemCachedItemsProvider() override
    {
        const std::unique_lock lock(m_lock);
        m_cache.clear();
    }

    // The cached item under UseCache, else a fetched one; std::out_of_range when neither the
    // fetch nor the cache has one (under ForceRefresh an empty answer keeps the earlier entry).
    Item item(const Key& key, const fundamentals::AbortSignal& abort, const fundamentals::PauseSignal& pause,
              CachedItemsPolicy policy)
    {
        std::shared_lock lock(m_lock);
        if (policy == CachedItemsPolicy::UseCache && m_cache.contains(key)) {
            internals::logUsesCachedItem(name(), key.str());
        } else {
            internals::logFetchesItem(key.str());
            http::ResponseFetcher fetcher(m_sender, abort);
            http::HttpRequest request = m_requestBuilder(key);
            const http::HttpResponse response =
                fetcher.fetchResponse(request, http::synchronous_request::RetryPolicy::ManyAttempts);
            if (fundamentals::Optional<Item> fetched = m_responseParser(abort, pause, response); fetched.hasValue()) {
                lock.unlock();
                cacheItem(key, *fetched);
                lock.lock();
            }
            internals::logRequestsItem(name(), key.str());
        }
        return m_cache.at(key);
    }

    // From the cache only.
    fundamentals::Optional<Item> item(const Key& key) const
    {
        const std::shared_lock lock(m_lock);
        const auto found = m_cache.find(key);
        if (found == m_cache.end()) {
            return fundamentals::nullOpt;
        }
        internals::logUsesCachedItem(name(), key.str());
        return found->second;
    }

    void cacheItem(const Key& key, const Item& item)
    {
        const std::unique_lock lock(m_lock);
        internals::logCachesItem(name(), key.str());
        m_cache.insert_or_assign(key, item);
    }

    void invalidate(const Key& key)
    {
        const std::unique_lock lock(m_lock);
        internals::logInvalidatesItem(name(), key.str());
        m_cache.erase(key);
    }

    // Empties the whole cache under the exclusive lock.
    void invalidateAll()
    {
        const std::unique_lock lock(m_lock);
        internals::logInvalidatesAllItems(name());
        m_cache.clear();
    }

private:
    mutable std::shared_mutex m_lock;
    http::AuthenticatedRequestSender& m_sender;
    const RequestBuilder m_requestBuilder;
    const ResponseParser m_responseParser;
    std::unordered_map<Key, Item> m_cache;
};

}  // namespace tolvan::backend_apis
