#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/Stopwatch.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace tolvan::metrics {

// Which visit the usage events belong to and how long it has lasted. A user who leaves and comes
// back within 60 seconds stays in the same visit (whose length counts the time away); later, the
// next start begins a new visit with the id offered. Thread-safe: the metrics manager and the
// header provider of the HTTP layer both call it.
class UserVisitTracker {
public:
    // The clock must outlive the tracker.
    explicit UserVisitTracker(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock);

    void startVisitTracking(const std::string& visitId);
    void endVisitTracking();
    // Empty until the first visit starts.
    fundamentals::Optional<std::string> visitId() const;
    // Whole seconds.
    std::int64_t visitLength() const;

private:
    static constexpr std::chrono::seconds visitTimeout{60};

    mutable std::mutex m_mutex;
    fundamentals::Optional<std::string> m_visitId;
    const fundamentals::SimpleClock<std::chrono::steady_clock>& m_clock;
    fundamentals::Stopwatch m_stopwatch;
    std::chrono::steady_clock::time_point m_lastEnd;
};

}  // namespace tolvan::metrics
