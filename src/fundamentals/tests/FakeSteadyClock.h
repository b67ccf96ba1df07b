#pragma once

#include "fundamentals/SimpleClock.h"

#include <atomic>
#include <chrono>

namespace tolvan::fundamentals::testing {

// A steady clock that moves only when told to: by set()/advance(), and by `step` after each read.
class FakeSteadyClock : public SimpleClock<std::chrono::steady_clock> {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit FakeSteadyClock(Duration step = Duration::zero()) : m_step(step) {}

    std::chrono::steady_clock::time_point now() const override
    {
        ++m_reads;
        return std::chrono::steady_clock::time_point(Duration(m_ticks.fetch_add(m_step.count())));
    }

    void advance(Duration by) { m_ticks += by.count(); }
    int reads() const { return m_reads; }

private:
    const Duration m_step;
    mutable std::atomic<Duration::rep> m_ticks{0};
    mutable std::atomic<int> m_reads{0};
};

}  // namespace tolvan::fundamentals::testing
