#include "fundamentals/Stopwatch.h"

namespace tolvan::fundamentals {

Stopwatch::Stopwatch(const Clock& clock) : m_clock(clock)
{
    start();
}

void Stopwatch::start()
{
    if (isTracking()) {
        return;
    }
    m_starts.push_back(m_clock.now());
}

void Stopwatch::stop()
{
    if (!isTracking()) {
        return;
    }
    m_stops.push_back(m_clock.now());
}

bool Stopwatch::isTracking() const
{
    return !m_starts.empty() && m_starts.size() != m_stops.size();
}

void Stopwatch::reset()
{
    m_starts.clear();
    m_stops.clear();
}

std::chrono::milliseconds Stopwatch::elapsed() const
{
    std::chrono::milliseconds total{0};
    for (std::size_t lap = 0; lap < m_starts.size(); ++lap) {
        const TimePoint end = lap < m_stops.size() ? m_stops[lap] : m_clock.now();
        total += std::chrono::duration_cast<std::chrono::milliseconds>(end - m_starts[lap]);
    }
    return total;
}

bool operator==(const Stopwatch& lhs, const Stopwatch& rhs)
{
    return lhs.starts() == rhs.starts() && lhs.stops() == rhs.stops();
}

}  // namespace tolvan::fundamentals
