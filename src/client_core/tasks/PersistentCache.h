#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace TolvanClient {

// Where a cache keeps its entries between runs: the whole vector after every change, and once
// at construction.
template <typename Value>
class PersistentCacheSerializer {
public:
    virtual ~PersistentCacheSerializer() = default;
    virtual void serializeToDB(const std::vector<Value>& entries) = 0;
    virtual void deserializeFromDB(std::vector<Value>& entries) = 0;
};

// At most one entry per product id, in insertion order, found by the value's getId(). An entry
// past its isExpired() is handed out once more, by the get() that removes it. Any thread; the
// mutex guards the vector only (the storage is called under it).
template <typename Value, typename Storage>
class PersistentCache {
public:
    explicit PersistentCache(std::shared_ptr<Storage> storage) : m_storage(std::move(storage))
    {
        std::lock_guard lock(m_mutex);
        m_storage->deserializeFromDB(m_entries);
    }
    virtual ~PersistentCache() = default;
    PersistentCache(const PersistentCache&) = delete;
    PersistentCache& operator=(const PersistentCache&) = delete;

    tolvan::fundamentals::Optional<Value> get(const tolvan::fundamentals::ProductId& productId)
    {
        auto entry = getInternal(productId);
        if (entry && entry->isExpired()) {
            std::lock_guard lock(m_mutex);
            purgeFromCache(*entry);
            m_storage->serializeToDB(m_entries);
        }
        return entry;
    }

    void update(const Value& value)
    {
        std::lock_guard lock(m_mutex);
        purgeFromCache(value);
        m_entries.push_back(value);
        m_storage->serializeToDB(m_entries);
    }

    // Removes every entry, or only the product's one, and writes what is left to the storage, so
    // that the removal outlives a restart.
    void purge(const tolvan::fundamentals::Optional<tolvan::fundamentals::ProductId>& productId)
    {
        std::lock_guard lock(m_mutex);
        if (productId) {
            std::erase_if(m_entries, [&productId](const Value& entry) { return entry.getId() == *productId; });
        } else {
            m_entries.clear();
        }
        m_storage->serializeToDB(m_entries);
    }

    // A copy of the entries, in their order.
    std::vector<Value> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

protected:
    // The caller holds the mutex.
    void purgeFromCache(const Value& value)
    {
        const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                        [&value](const Value& entry) { return entry.getId() == value.getId(); });
        if (found != m_entries.end()) {
            m_entries.erase(found);
        }
    }

    tolvan::fundamentals::Optional<Value> getInternal(const tolvan::fundamentals::ProductId& productId) const
    {
        std::lock_guard lock(m_mutex);
        for (const Value& entry : m_entries) {
            if (entry.getId() == productId) {
                return entry;
            }
        }
        return tolvan::fundamentals::nullOpt;
    }

private:
    std::vector<Value> m_entries;
    std::shared_ptr<Storage> m_storage;
    mutable std::mutex m_mutex;
};

}  // namespace TolvanClient
