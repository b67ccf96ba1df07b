#pragma once

#include <array>
#include <chrono>

namespace tolvan::fundamentals::cache_strategy {

// The replacement strategy of the fixed-capacity caches: keeps the instant of last use of every
// line (the clock's epoch for a line never used or emptied) and picks the line a new key goes into.
// The clock is a type with a static now(); only tests choose another one than the steady clock.
template <unsigned short N, typename Clock = std::chrono::steady_clock>
class Lru {
public:
    // A present key keeps its line. Otherwise the line just after the first place where the
    // instants decrease along the array, or line 0 when they never decrease: while the cache fills
    // this takes lines in order, and once it is full it cycles through them. It is deliberately
    // not a search for the earliest instant.
    template <typename Lines, typename K>
    unsigned short locateUpdateCacheLine(const Lines& lines, const K& key) const
    {
        for (unsigned short index = 0; index < N; ++index) {
            if (lines[index].isOccupied() && lines[index].key() == key) {
                return index;
            }
        }
        return lineForNewKey();
    }

    // The line a key that is not present goes into (see locateUpdateCacheLine).
    unsigned short lineForNewKey() const
    {
        for (unsigned short index = 1; index < N; ++index) {
            if (m_instants[index] < m_instants[index - 1]) {
                return index;
            }
        }
        return 0;
    }

    // Stores copies of the key and value in the located line, replacing whatever it held. The
    // copies are made first, so a failing copy leaves the line untouched.
    template <typename Lines, typename K, typename V>
    void updateCacheLine(Lines& lines, const K& key, const V& value)
    {
        storeInLine(lines, locateUpdateCacheLine(lines, key), key, value);
    }

    // Stores copies of the key and value in a line the caller located (the key's own line, or
    // lineForNewKey()), as updateCacheLine does.
    template <typename Lines, typename K, typename V>
    void storeInLine(Lines& lines, unsigned short index, const K& key, const V& value)
    {
        typename Lines::value_type line(key, value);
        lines[index] = std::move(line);
        m_instants[index] = Clock::now();
    }

    // The line was just read.
    void touch(unsigned short index) { m_instants[index] = Clock::now(); }
    // The line was emptied.
    void forget(unsigned short index) { m_instants[index] = typename Clock::time_point(); }

private:
    std::array<typename Clock::time_point, N> m_instants{};
};

}  // namespace tolvan::fundamentals::cache_strategy
