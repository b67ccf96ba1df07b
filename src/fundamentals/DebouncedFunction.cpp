#include "fundamentals/DebouncedFunction.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

namespace tolvan::fundamentals {

using service_library::Logger;

DebouncedFunction<void>::DebouncedFunction(std::string token, const std::chrono::seconds& window, const Clock& clock,
                                           Function function, Function fallback)
    : m_token(std::move(token)), m_lastRun(clock.now()), m_clock(clock), m_window(window),
      m_function(std::move(function)), m_fallback(std::move(fallback))
{
    if (m_window < std::chrono::seconds(1)) {
        throw error_handling::TracedError(
            "Debounce timeout must be positive, or the debounced function will never be called. Token: " + m_token);
    }
}

void DebouncedFunction<void>::operator()()
{
    const auto now = m_clock.now();
    const bool windowPassed = m_window != std::chrono::seconds::zero() &&
                              std::chrono::duration_cast<std::chrono::seconds>(now - m_lastRun) >= m_window;
    if (m_firstCallPending || windowPassed) {
        m_lastRun = now;
        m_firstCallPending = false;
        m_function();
        return;
    }
    Logger::Debug("Debounced call. Token: '{}'.", m_token);
    m_fallback();
}

}  // namespace tolvan::fundamentals
