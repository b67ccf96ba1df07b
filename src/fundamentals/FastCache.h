#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/CacheLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

namespace tolvan::fundamentals {

// A key that holds its own text, as product ids do.
template <typename K>
concept CacheKeyWithText = requires(const K& key)
{
    std::hash<std::string>{}(key.str());
};

// A cache of at most N key-value pairs in one fixed array; the strategy picks the line a new key
// replaces once the cache is full. Keys compare with ==; every operation is a linear scan (of the
// keys' hashes first, for the key types hashOf knows, so that most lines cost no comparison).
// Keys must have a fmt formatter (for the cache-miss message). Not locked: one thread at a time
// (SafeCache is the shared form).
template <typename K, typename V, unsigned short N, typename Strategy>
class FastCache {
public:
    using Line = CacheLine<K, V>;
    using Lines = std::array<Line, N>;

    // The first occupied line holding the key, or lines().end(). Does not count as a use.
    typename Lines::const_iterator findLine(const K& key) const
    {
        const std::size_t hash = hashOf(key);
        for (std::size_t index = 0; index < N; ++index) {
            if (m_hashes[index] == hash && m_lines[index].isOccupied() && m_lines[index].key() == key) {
                return m_lines.begin() + static_cast<std::ptrdiff_t>(index);
            }
        }
        return m_lines.end();
    }

    // Does not count as a use.
    bool hasKey(const K& key) const { return findLine(key) != m_lines.end(); }

    // The value stored under the key; counts as a use of its line. Throws TracedError
    // "Cache miss on the key '<key>'." when the key is absent.
    const V& operator[](const K& key) const
    {
        const auto line = findLine(key);
        if (line == m_lines.end()) {
            throw error_handling::TracedError(fmt::format("Cache miss on the key '{}'.", key));
        }
        m_strategy.touch(static_cast<unsigned short>(line - m_lines.begin()));
        return line->value();
    }

    // The value stored under the key, or null; a hit counts as a use of its line, as operator[] does.
    const V* find(const K& key) const
    {
        const auto line = findLine(key);
        if (line == m_lines.end()) {
            return nullptr;
        }
        m_strategy.touch(static_cast<unsigned short>(line - m_lines.begin()));
        return &line->value();
    }

    // Stores copies of the key and value: in the key's line when present, else in the line the
    // strategy picks, replacing what it held.
    void store(const K& key, const V& value)
    {
        const auto line = findLine(key);
        const auto index =
            line != m_lines.end() ? static_cast<unsigned short>(line - m_lines.begin()) : m_strategy.lineForNewKey();
        m_strategy.storeInLine(m_lines, index, key, value);
        m_hashes[index] = hashOf(key);
    }

    // Empties the key's line, if any.
    void remove(const K& key)
    {
        const auto line = findLine(key);
        if (line == m_lines.end()) {
            return;
        }
        const auto index = static_cast<unsigned short>(line - m_lines.begin());
        m_lines[index].entry.reset();
        m_strategy.forget(index);
    }

    const Lines& lines() const { return m_lines; }

private:
    // Integers, texts and keys that hold their text (product ids) are hashed without any failure
    // or log line; other keys all share one hash and are told apart by comparison alone.
    static std::size_t hashOf(const K& key)
    {
        if constexpr (std::is_integral_v<K> || std::is_same_v<K, std::string>) {
            return std::hash<K>{}(key);
        } else if constexpr (CacheKeyWithText<K>) {
            return std::hash<std::string>{}(key.str());
        } else {
            return 0;
        }
    }

    Lines m_lines;
    // The hash of each occupied line's key (left as it was when a line is emptied).
    std::array<std::size_t, N> m_hashes{};
    // Lookups record uses, also through a const cache.
    mutable Strategy m_strategy;
};

}  // namespace tolvan::fundamentals
