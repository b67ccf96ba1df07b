/*
 * Decides at construction whether to log, and the destructor follows that decision, so start and
 * end stay paired even if log settings change between.
 */
#include "fundamentals/ScopeTimer.h"

#include "service_library/Logger.h"

namespace tolvan::fundamentals {

using service_library::Logger;

ScopeTimer::ScopeTimer(std::string_view name)
    : m_logs(Logger::IsChannelEnabled(timerChannel) || Logger::IsDebugEnabled())
{
    if (!m_logs) {
        return;
    }
    m_name = name;
    m_start = std::chrono::steady_clock::now();
    Logger::ChannelInfo(timerChannel, "{} started.", m_name);
}

ScopeTimer::~ScopeTimer()
{
    if (!m_logs) {
        return;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start);
    Logger::Debug("Executing '{}'.", m_name);
    // Integer division drops the fraction: 1999999 nanoseconds are reported as 1 millisecond.
    Logger::ChannelInfo(timerChannel, "{} took {} milliseconds.", m_name, elapsed.count() / 1000000);
}

}  // namespace tolvan::fundamentals
