/*
 * Holds the stop back while a token exchange runs, up to a deadline fixed at construction. The
 * constructor closes the exchanges; check() never sleeps, so it is asked again until it answers
 * something other than Waiting, and left() gives the time remaining.
 */
#include "app/StopTokenExchangeWait.h"

#include "http/TokenExchanges.h"
#include "service_library/Logger.h"

namespace tolvan::client_application {

using service_library::Logger;

StopTokenExchangeWait::StopTokenExchangeWait(http::TokenExchanges& exchanges, std::chrono::steady_clock::time_point now,
                                             std::chrono::milliseconds bound)
    : m_exchanges(exchanges), m_deadline(now + bound), m_bound(bound)
{
    m_exchanges.close();
}

StopTokenExchangeWait::State StopTokenExchangeWait::check(std::chrono::steady_clock::time_point now)
{
    // The first final answer stays: later calls neither log again nor look at the exchanges.
    if (m_decided) {
        return m_state;
    }
    const bool underWay = m_exchanges.anyUnderWay();
    // With a bound of 2000 ms, a call at 1999 ms still waits and one at 2000 ms gives BoundPassed;
    // with nothing under way the answer is Ended, even after the deadline.
    if (underWay && now < m_deadline) {
        if (!m_waited) {
            Logger::Info("An exchange of the stored refresh token is under way: the stop lets it end.");
            m_waited = true;
        }
        return State::Waiting;
    }
    m_decided = true;
    if (underWay) {
        Logger::Warning("The exchange of the stored refresh token did not end within {} ms of the stop's beginning: "
                        "the stop cuts it, and the stored token stays as it was (the next start may find it retired "
                        "by the service).",
                        m_bound.count());
        m_state = State::BoundPassed;
        return m_state;
    }
    if (m_waited) {
        Logger::Info("The exchange of the stored refresh token ended. Proceeding with the shutdown.");
    }
    m_state = State::Ended;
    return m_state;
}

std::chrono::milliseconds StopTokenExchangeWait::left(std::chrono::steady_clock::time_point now) const
{
    if (now >= m_deadline) {
        return std::chrono::milliseconds::zero();
    }
    // Rounds down: with 0.4 ms left this gives zero although check() can still answer Waiting.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now);
}

}  // namespace tolvan::client_application
