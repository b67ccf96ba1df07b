/*
 * Works out a network wait from time points the caller passes in; nothing here reads the clock or
 * sleeps. A wait opens in enter, is spaced out by sent and closes in answered. Silence is measured
 * even outside a wait.
 */
#include "content_system/internals/downloader/NetworkWait.h"

#include <algorithm>

namespace tolvan::content_system::internals::downloader {

fundamentals::Optional<std::chrono::milliseconds> NetworkWait::answered(Clock::time_point now)
{
    // Taken before the two resets below, which would bring it to zero.
    const std::chrono::milliseconds without = withoutAnswer(now);
    m_lastAnswer = now;
    m_askingSince.reset();
    if (!m_waiting) {
        return fundamentals::nullOpt;
    }
    m_waiting = false;
    return without;
}

bool NetworkWait::enter(Clock::time_point now)
{
    if (m_waiting) {
        return false;
    }
    m_waiting = true;
    m_backOff = m_policy.firstBackOff;
    m_nextSend = now + m_backOff;
    return true;
}

void NetworkWait::sent(Clock::time_point now)
{
    if (!m_askingSince) {
        m_askingSince = now;
    }
    if (!m_waiting) {
        return;
    }
    // Doubled before use: by default the gaps run 1000, 2000, 4000, 8000, then 10000 ms.
    m_backOff = std::min(m_backOff * 2, m_policy.longestBackOff);
    m_nextSend = now + m_backOff;
}

std::chrono::milliseconds NetworkWait::untilNextSend(Clock::time_point now) const
{
    if (!m_waiting || now >= m_nextSend) {
        return std::chrono::milliseconds(0);
    }
    // Rounded up: 0.4 ms cut to 0 would contradict maySend.
    return std::chrono::ceil<std::chrono::milliseconds>(m_nextSend - now);
}

void NetworkWait::paused(std::chrono::milliseconds duration)
{
    m_lastAnswer += duration;
    if (m_askingSince) {
        *m_askingSince += duration;
    }
    m_nextSend += duration;
}

std::chrono::milliseconds NetworkWait::withoutAnswer(Clock::time_point now) const
{
    const Clock::time_point since = m_askingSince ? std::max(*m_askingSince, m_lastAnswer) : m_lastAnswer;
    // Held at zero, as paused can shift the start past now.
    return std::max(std::chrono::milliseconds(0), std::chrono::floor<std::chrono::milliseconds>(now - since));
}

}  // namespace tolvan::content_system::internals::downloader
