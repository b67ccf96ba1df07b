#pragma once

#include "backend_apis/CachedItemsProviders.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "http/HttpRequest.h"
#include "http/RequestSender.h"
#include "http/ResponseFetcher.h"

#include <Poco/JSON/Object.h>

#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace tolvan::backend_apis {

// A whole paged backend collection, fetched page by page and kept as one map, all or nothing.
// Never filled after construction or forget(); filled (possibly empty) after a fetch; filled and
// empty after a fetch without a signed-in user or a failed one. Readers share the lock, a fetch holds it
// exclusively; callbacks run under the lock and must not call back into the provider.
template <typename Key, typename Item>
class PaginatedCachedItemsProvider : public BackendCachedItemsProviderBase {
public:
    using Items = std::unordered_map<Key, Item>;
    using RequestBuilder = std::function<http::HttpRequest(const fundamentals::Optional<std::string>&)>;
    using ItemParser = std::function<std::pair<Key, Item>(const Poco::JSON::Object&)>;
    using ItemCallback = std::function<void(const Item&)>;

    PaginatedCachedItemsProvider(std::string name, http::AuthenticatedRequestSender& sender,
                                 RequestBuilder requestBuilder, ItemParser itemParser,
                                 fundamentals::Optional<fundamentals::GameReleaseKey> singleGameKey)
        : BackendCachedItemsProviderBase(std::move(name)), m_sender(sender),
          m_requestBuilder(std::move(requestBuilder)), m_itemParser(std::move(itemParser)),
          m_singleGameKey(std::move(singleGameKey))
    {
        const std::string keyText = m_singleGameKey.hasValue() ? m_singleGameKey->str() : std::string();
        internals::logSingleGameMode(this->name(), m_singleGameKey.hasValue() ? &keyText : nullptr);
    }

    ~PaginatedCachedItemsProvider() override
    {
        const std::unique_lock lock(m_lock);
        m_cache.reset();
    }

    // Refetches the whole collection into a fresh map; `onItem` sees every accepted element, also
    // one whose key came before (the map keeps the first). A failure leaves the map filled and
    // empty and reaches the caller.
    void invalidateCache(const fundamentals::AbortSignal& abort, const ItemCallback& onItem)
    {
        internals::logInvalidation(name());
        const std::unique_lock lock(m_lock);
        m_cache.emplace();
        if (m_sender.userId() == 0) {
            internals::logNoAuthenticatedUser(name());
            return;
        }
        try {
            http::ResponseFetcher fetcher(m_sender, abort);
            fetcher.fetchAndParsePaginatedResponse(
                m_requestBuilder, [this, &onItem](const Poco::JSON::Object& element) {
                    std::pair<Key, Item> entry = m_itemParser(element);
                    if (m_singleGameKey.hasValue() && !(entry.first == *m_singleGameKey)) {
                        return true;
                    }
                    m_cache->emplace(entry.first, entry.second);
                    onItem(entry.second);
                    return true;
                });
        } catch (const std::exception& error) {
            internals::logInvalidationFailure(error);
            m_cache.emplace();
            throw;
        }
    }

    void invalidate(const fundamentals::AbortSignal& abort)
    {
        invalidateCache(abort, [](const Item&) {});
    }

    // Drops the collection without fetching it: the next reader fetches it anew. A fetch under way
    // ends first, so that what it read, which may predate a change the caller made, is dropped too.
    void forget()
    {
        const std::unique_lock lock(m_lock);
        m_cache.reset();
    }

    Items allKnownItems(const fundamentals::AbortSignal& abort)
    {
        std::shared_lock lock = filledAndShared(abort);
        return *m_cache;
    }

    bool hasItem(const fundamentals::AbortSignal& abort, const Key& key)
    {
        std::shared_lock lock = filledAndShared(abort);
        return m_cache->contains(key);
    }

    // std::out_of_range for a key the collection does not hold.
    Item item(const fundamentals::AbortSignal& abort, const Key& key)
    {
        std::shared_lock lock = filledAndShared(abort);
        return m_cache->at(key);
    }

    // From the filled cache under UseCache (stopping when `abort` is set), else from a new fetch
    // as its elements arrive.
    void foreachItem(const fundamentals::AbortSignal& abort, CachedItemsPolicy policy, const ItemCallback& function)
    {
        {
            const std::shared_lock lock(m_lock);
            if (policy == CachedItemsPolicy::UseCache && m_cache.hasValue()) {
                for (const auto& entry : *m_cache) {
                    if (abort) {
                        return;
                    }
                    function(entry.second);
                }
                return;
            }
        }
        invalidateCache(abort, function);
    }

private:
    // The shared lock over a filled cache; a never filled one is filled first, again when a
    // forget() came between the fetch and the shared lock.
    std::shared_lock<std::shared_mutex> filledAndShared(const fundamentals::AbortSignal& abort)
    {
        std::shared_lock lock(m_lock);
        while (!m_cache.hasValue()) {
            lock.unlock();
            invalidate(abort);
            lock.lock();
        }
        return lock;
    }

    std::shared_mutex m_lock;
    http::AuthenticatedRequestSender& m_sender;
    const RequestBuilder m_requestBuilder;
    const ItemParser m_itemParser;
    const fundamentals::Optional<fundamentals::GameReleaseKey> m_singleGameKey;
    fundamentals::Optional<Items> m_cache;
};

// Drops the copy that the provider registered for the identifier keeps, if one is registered: its
// next reader fetches the collection anew.
template <typename Key, typename Item>
void forgetCachedItems(CachedItemsProviders::RequestIdentifier identifier)
{
    auto& providers = CachedItemsProviders::Instance();
    if (!providers.hasProvider(identifier)) {
        return;
    }
    try {
        providers.provider<PaginatedCachedItemsProvider<Key, Item>>(identifier).forget();
    } catch (const std::out_of_range&) {
        // Removed since: no copy is left to forget.
    }
}

// An upload changes what the collection of its kind holds: the copy the provider keeps, fetched
// before the upload ended, goes, so that the next reader fetches the collection anew instead of
// handing out the value from before the upload, younger than a refresh's answer that came in the
// meantime. Also after a failed upload, which may still have reached the backend.
template <typename Key, typename Item, typename Upload>
void uploadThenForgetCachedItems(CachedItemsProviders::RequestIdentifier identifier, const Upload& upload)
{
    try {
        upload();
    } catch (...) {
        forgetCachedItems<Key, Item>(identifier);
        throw;
    }
    forgetCachedItems<Key, Item>(identifier);
}

}  // namespace tolvan::backend_apis
