#pragma once

#include "fundamentals/Optional.h"

#include <utility>

namespace tolvan::fundamentals {

// One line of a fixed-capacity cache: empty, or one key with its value.
template <typename K, typename V>
struct CacheLine {
    CacheLine() = default;
    CacheLine(K key, V value) : entry(std::pair<K, V>(std::move(key), std::move(value))) {}

    bool isOccupied() const { return entry.hasValue(); }
    // Only for an occupied line.
    const K& key() const { return entry->first; }
    const V& value() const { return entry->second; }

    Optional<std::pair<K, V>> entry;
};

}  // namespace tolvan::fundamentals
