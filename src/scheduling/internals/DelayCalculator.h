#pragma once

#include "error_handling/TracedError.h"

#include <fmt/core.h>

#include <algorithm>
#include <limits>

namespace tolvan::scheduling::internals {

// The waiting time before a retry, from the number of the attempt, clamped to [minimum, maximum].
// A small value object built where a retry is decided. Derived is the calculator that derives
// from this base.
template <typename Duration, typename Derived>
class DelayCalculator {
public:
    DelayCalculator(Duration baseDelay, Duration minDelay = Duration::min(), Duration maxDelay = Duration::max())
        : m_baseDelay(baseDelay.count()), m_minDelay(minDelay.count()), m_maxDelay(maxDelay.count())
    {
    }
    virtual ~DelayCalculator() = default;

    // Throws TracedError when the parameters are unusable, before anything is calculated.
    virtual Duration afterAttempt(unsigned long long attempt)
    {
        validateParameters();
        return std::clamp(calculate(attempt), minDelay(), maxDelay());
    }

    virtual void validateParameters() const
    {
        if (m_maxDelay < m_minDelay) {
            throw error_handling::TracedError(
                fmt::format("Min delay ({}) cannot be greater than max ({})!", m_minDelay, m_maxDelay));
        }
    }

    virtual Duration calculate(unsigned long long attempt) = 0;

    Duration baseDelay() const { return Duration(m_baseDelay); }
    Duration minDelay() const { return Duration(m_minDelay); }
    Duration maxDelay() const { return Duration(m_maxDelay); }

private:
    typename Duration::rep m_baseDelay;
    typename Duration::rep m_minDelay;
    typename Duration::rep m_maxDelay;
};

}  // namespace tolvan::scheduling::internals
