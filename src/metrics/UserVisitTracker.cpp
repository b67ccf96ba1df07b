/*
 * Keeps the current visit id and its running time behind one mutex. Starting a visit either keeps
 * the current one or replaces the id and restarts the stopwatch, depending on the time since the
 * last recorded end.
 */
#include "metrics/UserVisitTracker.h"

namespace tolvan::metrics {

UserVisitTracker::UserVisitTracker(const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_clock(clock), m_stopwatch(clock), m_lastEnd(clock.now())
{
}

void UserVisitTracker::startVisitTracking(const std::string& visitId)
{
    const std::lock_guard lock(m_mutex);
    // Whole seconds are compared, so 59.9 seconds away counts as 59 and keeps the visit, while 60
    // starts a new one.
    if (m_visitId.hasValue() &&
        std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - m_lastEnd) < visitTimeout) {
        return;
    }
    m_visitId = visitId;
    m_stopwatch.reset();
    m_stopwatch.start();
}

void UserVisitTracker::endVisitTracking()
{
    const std::lock_guard lock(m_mutex);
    // The stopwatch runs on, which is why time away counts if the user returns soon.
    m_lastEnd = m_clock.now();
}

fundamentals::Optional<std::string> UserVisitTracker::visitId() const
{
    const std::lock_guard lock(m_mutex);
    return m_visitId;
}

std::int64_t UserVisitTracker::visitLength() const
{
    const std::lock_guard lock(m_mutex);
    const auto& starts = m_stopwatch.starts();
    const auto& stops = m_stopwatch.stops();
    std::int64_t seconds = 0;
    for (std::size_t lap = 0; lap < starts.size(); ++lap) {
        // A lap without a stop is measured up to now.
        const auto end = lap < stops.size() ? stops[lap] : m_clock.now();
        seconds += std::chrono::duration_cast<std::chrono::seconds>(end - starts[lap]).count();
    }
    return seconds;
}

}  // namespace tolvan::metrics
