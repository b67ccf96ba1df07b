#pragma once

#include "fundamentals/TypeSafe.h"
#include "scheduling/internals/DelayCalculator.h"

namespace tolvan::scheduling::internals {

// attempt × increment + base, in whole units. The increment is set after construction.
template <typename Duration>
class LinearDelayCalculator : public DelayCalculator<Duration, LinearDelayCalculator<Duration>> {
    using Base = DelayCalculator<Duration, LinearDelayCalculator<Duration>>;

public:
    using Base::Base;

    void setIncrement(Duration increment) { m_increment = increment; }

    void validateParameters() const override
    {
        Base::validateParameters();
        if (!m_increment.has_value()) {
            throw error_handling::TracedError("Increment must be set when calculating a linear delay!");
        }
    }

    // Saturates at the limits of the type instead of overflowing.
    Duration calculate(unsigned long long attempt) override
    {
        using Rep = typename Duration::rep;
        const Rep increment = m_increment.value().count();
        Rep product = 0;
        Rep sum = 0;
        if (attempt > static_cast<unsigned long long>(std::numeric_limits<Rep>::max()) ||
            __builtin_mul_overflow(static_cast<Rep>(attempt), increment, &product) ||
            __builtin_add_overflow(product, this->baseDelay().count(), &sum)) {
            return increment < 0 ? Duration::min() : Duration::max();
        }
        return Duration(sum);
    }

private:
    fundamentals::DeferredConstruction<Duration> m_increment;
};

}  // namespace tolvan::scheduling::internals
