#pragma once

#include <cstdint>

#include "error_handling/TracedError.h"
#include "fundamentals/LruCacheStrategy.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SafeCache.h"
#include "process_launching/Pid.h"

namespace tolvan::process_launching::internals {

// A process-wide cache of one fact per process. An entry names its process by id and start time:
// a pid that the system has handed to a new process finds no entry of the old one.
template <typename T>
class ProcessFactCache {
public:
    fundamentals::Optional<T> find(Pid pid, std::uint64_t startTime) const
    {
        if (!cache_.hasKey(pid)) {
            return fundamentals::nullOpt;
        }
        try {
            Entry entry = cache_[pid];
            if (entry.startTime == startTime) {
                return std::move(entry.value);
            }
        } catch (const error_handling::TracedError&) {
            // evicted between the two look-ups
        }
        return fundamentals::nullOpt;
    }

    void store(Pid pid, std::uint64_t startTime, const T& value) { cache_.store(pid, Entry{startTime, value}); }

    void remove(Pid pid) { cache_.remove(pid); }

private:
    struct Entry {
        std::uint64_t startTime = 0;
        T value{};
    };

    fundamentals::SafeCache<Pid, Entry, 256, fundamentals::cache_strategy::Lru<256>> cache_;
};

}  // namespace tolvan::process_launching::internals
