#include "presence/PresenceTimer.h"

#include <utility>

namespace tolvan::presence {

ExternalPresenceCheckDeadlineProvider::ExternalPresenceCheckDeadlineProvider(
    std::function<client_base::FocusState()> focusState,
    std::unordered_map<fundamentals::SupportedPlatform, preferences::PresenceIntervals> intervals, const Clock& clock)
    : m_focusState(std::move(focusState)), m_intervals(std::move(intervals)), m_clock(&clock)
{
}

std::chrono::milliseconds
ExternalPresenceCheckDeadlineProvider::platformInterval(const fundamentals::SupportedPlatform& platform) const
{
    const bool focused = m_focusState() == client_base::FocusState::Focused;
    const auto found = m_intervals.find(platform);
    if (found != m_intervals.end()) {
        return std::chrono::milliseconds(focused ? found->second.focused : found->second.unfocused);
    }
    return focused ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(300000);
}

std::chrono::steady_clock::time_point
ExternalPresenceCheckDeadlineProvider::provide(const fundamentals::SupportedPlatform& platform) const
{
    return m_clock->now() + platformInterval(platform);
}

PresenceTimer::PresenceTimer(ExternalPresenceCheckDeadlineProvider provider,
                             const std::chrono::milliseconds& tickInterval)
    : m_provider(std::move(provider)), m_timer(std::make_unique<scheduling::MillisecondsTimer>(
                                           "Rich Presence", tickInterval, [this] { tick(); }, initialDelay))
{
}

PresenceTimer::~PresenceTimer()
{
    m_timer.reset();
}

void PresenceTimer::addPlatform(const fundamentals::SupportedPlatform& platform)
{
    const std::unique_lock<std::shared_timed_mutex> lock(m_lock);
    if (!m_deadlines.contains(platform)) {
        m_deadlines.emplace(platform, m_provider.provide(platform));
    }
}

void PresenceTimer::removePlatform(const fundamentals::SupportedPlatform& platform)
{
    const std::unique_lock<std::shared_timed_mutex> lock(m_lock);
    m_deadlines.erase(platform);
}

void PresenceTimer::reset()
{
    const std::unique_lock<std::shared_timed_mutex> lock(m_lock);
    for (auto& [platform, deadline] : m_deadlines) {
        deadline = m_provider.provide(platform);
    }
}

void PresenceTimer::tick()
{
    std::vector<fundamentals::SupportedPlatform> due;
    {
        std::unique_lock<std::shared_timed_mutex> lock(m_lock);
        const auto now = std::chrono::steady_clock::now();
        for (const auto& [platform, deadline] : m_deadlines) {
            if (deadline < now) {
                due.push_back(platform);
            }
        }
        for (const auto& platform : due) {
            reschedule(platform, lock);
        }
    }
    signalPlatforms(due);
}

void PresenceTimer::flush()
{
    std::vector<fundamentals::SupportedPlatform> all;
    {
        std::unique_lock<std::shared_timed_mutex> lock(m_lock);
        for (const auto& entry : m_deadlines) {
            all.push_back(entry.first);
        }
        for (const auto& platform : all) {
            reschedule(platform, lock);
        }
    }
    signalPlatforms(all);
}

void PresenceTimer::reschedule(const fundamentals::SupportedPlatform& platform,
                               const std::unique_lock<std::shared_timed_mutex>&)
{
    m_deadlines[platform] = m_provider.provide(platform);
}

void PresenceTimer::signalPlatforms(const std::vector<fundamentals::SupportedPlatform>& platforms)
{
    for (const auto& platform : platforms) {
        emit checkPresenceStatus(platform);
    }
}

}  // namespace tolvan::presence
