#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

// Small stateless helpers over standard containers, used instead of hand-written iterator loops.
// None of them locks: callers serialise access to shared containers themselves.
namespace tolvan::fundamentals::container_algorithms {

namespace internals {

template <typename Container>
concept Associative = requires
{
    typename Container::key_type;
};

template <typename Container>
struct IsVector : std::false_type {
};

template <typename T, typename Allocator>
struct IsVector<std::vector<T, Allocator>> : std::true_type {
};

// Hands every element on unchanged (the transform of toContainer's short form).
struct Forward {
    template <typename T>
    const T& operator()(const T& value) const
    {
        return value;
    }
};

}  // namespace internals

// The mapped value stored under `key`, or null when there is none. The key is converted to the
// container's key type first, so the container's own ordering or hashing decides what matches.
template <typename Container, typename Key>
const typename Container::mapped_type* tryRetrieve(const Container& container, const Key& key)
{
    const typename Container::key_type convertedKey(key);
    const auto found = container.find(convertedKey);
    return found == container.end() ? nullptr : &found->second;
}

// Whether the container holds the value: as a key for associative containers, as an element
// (found by a linear search with ==) for sequences.
template <typename Container, typename Value>
bool contains(const Container& container, const Value& value)
{
    if constexpr (internals::Associative<Container>) {
        const typename Container::key_type convertedKey(value);
        return container.find(convertedKey) != container.end();
    } else {
        return std::find(std::begin(container), std::end(container), value) != std::end(container);
    }
}

// A new Target holding every element of the source passed through the transform, in the source's
// order. A set target keeps each distinct value once.
template <typename Target, typename Source, typename Transform>
Target toContainer(const Source& source, Transform&& transform)
{
    Target target;
    if constexpr (internals::IsVector<Target>::value) {
        target.reserve(std::size(source));
    }
    auto inserter = std::inserter(target, target.end());
    for (const auto& element : source) {
        inserter = std::invoke(transform, element);
    }
    return target;
}

template <typename Target, typename Source>
Target toContainer(const Source& source)
{
    return toContainer<Target>(source, internals::Forward{});
}

// The keys of a map, in the map's order, in a new Target.
template <typename Target, typename Map>
Target mapKeys(const Map& map)
{
    return toContainer<Target>(
        map, [](const auto& entry) -> const auto& { return entry.first; });
}

// Every key that was added, removed or changed from `first` to `second`, each with its value in
// `second`, or with `defaultValue` when `second` no longer has it.
template <typename Map>
Map mapDifference(const Map& first, const Map& second, const typename Map::mapped_type& defaultValue)
{
    const auto keyLess = first.key_comp();
    const auto entryLess = [&keyLess](const auto& left, const auto& right) {
        if (keyLess(left.first, right.first)) {
            return true;
        }
        if (keyLess(right.first, left.first)) {
            return false;
        }
        return left.second < right.second;
    };
    Map result;
    std::set_symmetric_difference(first.begin(), first.end(), second.begin(), second.end(),
                                  std::inserter(result, result.end()), entryLess);
    for (auto& [key, value] : result) {
        const auto found = second.find(key);
        value = found != second.end() ? found->second : defaultValue;
    }
    return result;
}

// Copies of the elements of `first` that `second` lacks.
template <typename T, typename Hash, typename Equal, typename Allocator>
std::unordered_set<T, Hash, Equal, Allocator> setDifference(const std::unordered_set<T, Hash, Equal, Allocator>& first,
                                                            const std::unordered_set<T, Hash, Equal, Allocator>& second)
{
    std::unordered_set<T, Hash, Equal, Allocator> result;
    for (const auto& element : first) {
        if (second.find(element) == second.end()) {
            result.insert(element);
        }
    }
    return result;
}

// Adds the entries of `source` whose keys `target` lacks; existing keys keep their values.
template <typename Map>
void mergeMap(Map& target, const Map& source)
{
    for (const auto& entry : source) {
        target.insert(entry);
    }
}

// Erases the first element equal to `entry` (same key and same mapped value), only that one.
template <typename Key, typename Value, typename Compare, typename Allocator>
bool eraseElement(std::multimap<Key, Value, Compare, Allocator>& container,
                  const typename std::multimap<Key, Value, Compare, Allocator>::value_type& entry)
{
    auto [position, end] = container.equal_range(entry.first);
    for (; position != end; ++position) {
        if (position->second == entry.second) {
            container.erase(position);
            return true;
        }
    }
    return false;
}

// Erases, in one pass, every element for which the predicate holds.
template <typename Container, typename Predicate>
void eraseMatchingElements(Container& container, Predicate&& predicate)
{
    for (auto position = container.begin(); position != container.end();) {
        if (std::invoke(predicate, *position)) {
            position = container.erase(position);
        } else {
            ++position;
        }
    }
}

// Chunks of at most `perChunk` consecutive elements in the container's order, the last one taking
// the rest; none for an empty container.
template <typename Container>
std::vector<std::vector<typename Container::value_type>> splitIntoChunks(const Container& items, std::size_t perChunk)
{
    std::vector<std::vector<typename Container::value_type>> chunks;
    for (const auto& item : items) {
        if (chunks.empty() || chunks.back().size() >= perChunk) {
            chunks.emplace_back();
        }
        chunks.back().push_back(item);
    }
    return chunks;
}

}  // namespace tolvan::fundamentals::container_algorithms
