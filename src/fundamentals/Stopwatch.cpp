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

bool operator==(const Stopwatch& lhs, const Stopwatch& rhs)
{
    return lhs.starts() == rhs.starts() && lhs.stops() == rhs.stops();
}

}  // namespace tolvan::fundamentals
