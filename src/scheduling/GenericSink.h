#pragma once

#include "error_handling/TracedError.h"
#include "fundamentals/SimpleClock.h"
#include "service_library/Logger.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvan::scheduling {

// Collects items one by one and hands them on as one batch once the batch is `maxDelay` old or no
// item has come for `delaySinceLastAdd` (a delay of 0 switches that criterion off). It does not run
// on its own: the owner polls signalIfExpired() from its processing step, and the callback runs
// inside that poll. No lock: add and poll from the owner's thread. An equal item added again
// replaces the earlier one (in a vector it moves to the end). With a hash of the items (a list or
// vector container) that equal item is found through an index instead of a scan of the batch, for
// batches of thousands. An indexed vector allocates nothing per item: the replaced item is only
// marked and left out when the batch is handed on, and its index is a table of positions.
template <typename T, typename Container, typename Hash = void>
class GenericSink {
    static constexpr bool indexedList = !std::is_void_v<Hash> && std::is_same_v<Container, std::list<T>>;
    static constexpr bool indexedVector = !std::is_void_v<Hash> && std::is_same_v<Container, std::vector<T>>;
    static_assert(std::is_void_v<Hash> || indexedList || indexedVector,
                  "An indexed sink keeps its items in a std::list or a std::vector");

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using Callback = std::function<void(Container)>;

    GenericSink(std::string name, std::chrono::milliseconds maxDelay, std::chrono::milliseconds delaySinceLastAdd,
                const Clock& clock, Callback callback)
        : m_name(std::move(name)), m_clock(clock), m_batchStart(clock.now()), m_maxDelay(maxDelay.count()),
          m_lastAdd(clock.now()), m_delaySinceLastAdd(delaySinceLastAdd.count()), m_callback(std::move(callback))
    {
        if (!m_callback) {
            throw error_handling::TracedError(fmt::format("Sink '{}' callback may not be null!", m_name));
        }
    }

    void add(T item)
    {
        m_lastAdd = m_clock.now();
        if (m_items.empty()) {
            m_batchStart = m_lastAdd;
        }
        if constexpr (indexedVector) {
            addIndexed(std::move(item));
            return;
        } else if constexpr (indexedList) {
            // Listed first and indexed with one hashing; only when an equal item was there already
            // does its entry move over to the new one.
            m_items.push_back(std::move(item));
            const auto added = std::prev(m_items.end());
            const auto [indexed, inserted] = m_index.try_emplace(&*added, added);
            if (!inserted) {
                auto entry = m_index.extract(indexed);
                m_items.erase(entry.mapped());
                entry.key() = &*added;
                entry.mapped() = added;
                m_index.insert(std::move(entry));
            }
            return;
        }
        if constexpr (requires(Container & items) { items.push_back(std::move(item)); }) {
            const auto found = std::find(m_items.begin(), m_items.end(), item);
            if (found != m_items.end()) {
                m_items.erase(found);
            }
            m_items.push_back(std::move(item));
        } else {
            // A set keeps the one it holds: its own lookup, not a walk over every item.
            m_items.insert(std::move(item));
        }
    }

    // Hands the batch to the callback when it has expired. An exception of the callback reaches the
    // caller; the batch is lost with it.
    bool signalIfExpired()
    {
        if (m_items.empty()) {
            return false;
        }
        const auto now = m_clock.now();
        const bool maxExpired = m_maxDelay != 0 && wholeMilliseconds(now - m_batchStart) >= m_maxDelay;
        const bool lastAddExpired =
            m_delaySinceLastAdd != 0 && wholeMilliseconds(now - m_lastAdd) >= m_delaySinceLastAdd;
        if (!maxExpired && !lastAddExpired) {
            return false;
        }
        service_library::Logger::Debug(
            "Sink '{name}' is publishing {count} item(s). Maximum delay expired={maxExpired}, delay since last add "
            "expired={lastAddExpired}.",
            fmt::arg("name", m_name), fmt::arg("count", itemCount()), fmt::arg("maxExpired", maxExpired),
            fmt::arg("lastAddExpired", lastAddExpired));
        Container batch = takeBatch();
        m_callback(std::move(batch));
        return true;
    }

private:
    static std::int64_t wholeMilliseconds(std::chrono::steady_clock::duration duration)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    }

    std::size_t itemCount() const
    {
        if constexpr (indexedVector) {
            return m_items.size() - m_vectorIndex.replaced;
        } else {
            return m_items.size();
        }
    }

    // The batch in the order of addition; the sink starts empty again.
    Container takeBatch()
    {
        Container batch;
        if constexpr (indexedVector) {
            auto& index = m_vectorIndex;
            index.lastBatchSize = m_items.size();
            if (index.replaced == 0) {
                batch = std::move(m_items);
            } else {
                batch.reserve(m_items.size() - index.replaced);
                for (std::size_t position = 0; position < m_items.size(); ++position) {
                    if (!index.isReplaced[position]) {
                        batch.push_back(std::move(m_items[position]));
                    }
                }
            }
            std::fill(index.table.begin(), index.table.end(), VectorIndex::emptySlot);
            index.hashes.clear();
            index.isReplaced.clear();
            index.replaced = 0;
        } else {
            batch = std::move(m_items);
        }
        m_items.clear();
        if constexpr (indexedList) {
            m_index.clear();
        }
        return batch;
    }

    // Open addressing over the items' positions: a slot holds the position of the one listed item
    // of its value that is not replaced, and a replacement takes over the slot of the equal item.
    struct VectorIndex {
        static constexpr std::size_t emptySlot = static_cast<std::size_t>(-1);
        std::vector<std::size_t> table;
        std::vector<std::size_t> hashes;
        std::vector<bool> isReplaced;
        std::size_t replaced = 0;
        std::size_t lastBatchSize = 0;
    };

    void addIndexed(T item)
    {
        auto& index = m_vectorIndex;
        // A new batch makes room for as many items as the last one held at once, instead of
        // growing through its size again; an idle sink holds nothing.
        if (m_items.empty() && m_items.capacity() < index.lastBatchSize) {
            m_items.reserve(index.lastBatchSize);
            index.hashes.reserve(index.lastBatchSize);
        }
        // At most half the slots in use, counting replaced items, so that probes stay short.
        if ((m_items.size() + 1) * 2 > index.table.size()) {
            growIndex();
        }
        const std::size_t hash = hashOf(item);
        const std::size_t added = m_items.size();
        const std::size_t mask = index.table.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::size_t& listed = index.table[slot];
            if (listed == VectorIndex::emptySlot) {
                listed = added;
                break;
            }
            if (index.hashes[listed] == hash && m_items[listed] == item) {
                index.isReplaced[listed] = true;
                ++index.replaced;
                listed = added;
                break;
            }
        }
        m_items.push_back(std::move(item));
        index.hashes.push_back(hash);
        index.isReplaced.push_back(false);
    }

    void growIndex()
    {
        auto& index = m_vectorIndex;
        const std::size_t size = std::max<std::size_t>(16, index.table.size() * 2);
        index.table.assign(size, VectorIndex::emptySlot);
        const std::size_t mask = size - 1;
        for (std::size_t position = 0; position < m_items.size(); ++position) {
            if (index.isReplaced[position]) {
                continue;
            }
            std::size_t slot = index.hashes[position] & mask;
            while (index.table[slot] != VectorIndex::emptySlot) {
                slot = (slot + 1) & mask;
            }
            index.table[slot] = position;
        }
    }

    static std::size_t hashOf(const T& item)
    {
        if constexpr (std::is_void_v<Hash>) {
            return 0;
        } else {
            return Hash{}(item);
        }
    }

    const std::string m_name;
    const Clock& m_clock;
    std::chrono::steady_clock::time_point m_batchStart;
    const std::int64_t m_maxDelay;
    std::chrono::steady_clock::time_point m_lastAdd;
    const std::int64_t m_delaySinceLastAdd;
    Container m_items;
    struct NoIndex {};
    // The listed items by address (list nodes stay put), hashed and compared by value.
    struct IndexHash {
        std::size_t operator()(const T* item) const
        {
            if constexpr (std::is_void_v<Hash>) {
                return 0;
            } else {
                return Hash{}(*item);
            }
        }
    };
    struct IndexEqual {
        bool operator()(const T* left, const T* right) const { return *left == *right; }
    };
    using Index = std::conditional_t<!indexedList, NoIndex,
                                     std::unordered_map<const T*, typename Container::iterator, IndexHash, IndexEqual>>;
    [[no_unique_address]] Index m_index;
    [[no_unique_address]] std::conditional_t<indexedVector, VectorIndex, NoIndex> m_vectorIndex;
    const Callback m_callback;
};

}  // namespace tolvan::scheduling
