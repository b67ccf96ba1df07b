#pragma once

#include "fundamentals/FastCache.h"
#include "fundamentals/Optional.h"

#include <mutex>

namespace tolvan::fundamentals {

// A FastCache behind a mutex, shared by any number of threads. Each operation holds the mutex
// for its whole duration and for nothing else. The lookup returns a copy made under the mutex;
// a key that hasKey() reported can still be evicted before a following lookup.
template <typename K, typename V, unsigned short N, typename Strategy>
class SafeCache {
public:
    bool hasKey(const K& key) const
    {
        const std::lock_guard lock(m_mutex);
        return m_cache.hasKey(key);
    }

    // Throws TracedError "Cache miss on the key '<key>'." when the key is absent.
    V operator[](const K& key) const
    {
        const std::lock_guard lock(m_mutex);
        return m_cache[key];
    }

    // A copy of the value under the key, looked up once (a hit counts as a use); empty when absent.
    Optional<V> find(const K& key) const
    {
        const std::lock_guard lock(m_mutex);
        if (const V* value = m_cache.find(key)) {
            return *value;
        }
        return {};
    }

    void store(const K& key, const V& value)
    {
        const std::lock_guard lock(m_mutex);
        m_cache.store(key, value);
    }

    void remove(const K& key)
    {
        const std::lock_guard lock(m_mutex);
        m_cache.remove(key);
    }

private:
    FastCache<K, V, N, Strategy> m_cache;
    mutable std::mutex m_mutex;
};

}  // namespace tolvan::fundamentals
