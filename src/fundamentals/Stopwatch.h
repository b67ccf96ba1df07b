#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <vector>

namespace tolvan::fundamentals {

// Records the start and stop instants of laps on an injected steady clock. A new stopwatch is
// already running its first lap. Not locked: one thread at a time; users that share one guard it
// with their own mutex and copy it out under that mutex.
class Stopwatch {
public:
    using Clock = SimpleClock<std::chrono::steady_clock>;
    using TimePoint = std::chrono::steady_clock::time_point;

    // The clock must outlive the stopwatch and every copy of it.
    explicit Stopwatch(const Clock& clock);
    Stopwatch(const Stopwatch& other) = default;

    // Begins a lap unless one is running.
    void start();
    // Ends the running lap, if any.
    void stop();
    bool isTracking() const;
    // Forgets every lap; the stopwatch then waits for start().
    void reset();

    // The sum over laps of (stop, or now for the running lap, minus start), whole milliseconds
    // per lap.
    std::chrono::milliseconds elapsed() const;

    const std::vector<TimePoint>& starts() const { return m_starts; }
    const std::vector<TimePoint>& stops() const { return m_stops; }

private:
    const Clock& m_clock;
    std::vector<TimePoint> m_starts;
    std::vector<TimePoint> m_stops;
};

// Equal when both recorded the same instants; the clocks are not compared.
bool operator==(const Stopwatch& lhs, const Stopwatch& rhs);

}  // namespace tolvan::fundamentals
