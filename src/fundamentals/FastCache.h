#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/CacheLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tolvan::fundamentals {

// A cache of at most N key-value pairs in one fixed array; the strategy picks the line a new key
// replaces once the cache is full. Keys compare with ==; every operation is a linear scan.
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
        return std::find_if(m_lines.begin(), m_lines.end(),
                            [&key](const Line& line) { return line.isOccupied() && line.key() == key; });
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
    void store(const K& key, const V& value) { m_strategy.updateCacheLine(m_lines, key, value); }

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
    Lines m_lines;
    // Lookups record uses, also through a const cache.
    mutable Strategy m_strategy;
};

}  // namespace tolvan::fundamentals
