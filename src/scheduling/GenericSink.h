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

namespace tolvan::scheduling {

// Collects items one by one and hands them on as one batch once the batch is `maxDelay` old or no
// item has come for `delaySinceLastAdd` (a delay of 0 switches that criterion off). It does not run
// on its own: the owner polls signalIfExpired() from its processing step, and the callback runs
// inside that poll. No lock: add and poll from the owner's thread. An equal item added again
// replaces the earlier one (in a vector it moves to the end). With a hash of the items (a list
// container only) that equal item is found through an index instead of a scan of the batch, for
// batches of thousands.
template <typename T, typename Container, typename Hash = void>
class GenericSink {
    static_assert(std::is_void_v<Hash> || std::is_same_v<Container, std::list<T>>,
                  "An indexed sink keeps its items in a std::list");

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
        if constexpr (!std::is_void_v<Hash>) {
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
            fmt::arg("name", m_name), fmt::arg("count", m_items.size()), fmt::arg("maxExpired", maxExpired),
            fmt::arg("lastAddExpired", lastAddExpired));
        Container batch = std::move(m_items);
        m_items.clear();
        if constexpr (!std::is_void_v<Hash>) {
            m_index.clear();
        }
        m_callback(std::move(batch));
        return true;
    }

private:
    static std::int64_t wholeMilliseconds(std::chrono::steady_clock::duration duration)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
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
    using Index = std::conditional_t<std::is_void_v<Hash>, NoIndex,
                                     std::unordered_map<const T*, typename Container::iterator, IndexHash, IndexEqual>>;
    [[no_unique_address]] Index m_index;
    const Callback m_callback;
};

}  // namespace tolvan::scheduling
