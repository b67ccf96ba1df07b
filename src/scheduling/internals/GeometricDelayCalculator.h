#pragma once

#include "fundamentals/TypeSafe.h"
#include "scheduling/internals/DelayCalculator.h"

#include <cmath>

namespace tolvan::scheduling::internals {

// base × factor^attempt, truncated toward zero to whole units. The factor is set after
// construction.
template <typename Duration>
class GeometricDelayCalculator : public DelayCalculator<Duration, GeometricDelayCalculator<Duration>> {
    using Base = DelayCalculator<Duration, GeometricDelayCalculator<Duration>>;

public:
    using Base::Base;

    void setFactor(double factor) { m_factor = factor; }

    void validateParameters() const override
    {
        Base::validateParameters();
        if (this->baseDelay() == Duration::zero()) {
            throw error_handling::TracedError("Base delay must be non-zero when calculating a geometric delay!");
        }
        if (!m_factor.has_value()) {
            throw error_handling::TracedError("Factor must be set when calculating a geometric delay!");
        }
        if (m_factor.value() == 0.0) {
            throw error_handling::TracedError("Factor must be non-zero when calculating a geometric delay!");
        }
    }

    // Clamped in floating point before the conversion, so that large attempts cannot overflow.
    Duration calculate(unsigned long long attempt) override
    {
        const double value =
            static_cast<double>(this->baseDelay().count()) * std::pow(m_factor.value(), static_cast<double>(attempt));
        const auto maximum = this->maxDelay();
        const auto minimum = this->minDelay();
        if (std::isnan(value) || value >= static_cast<double>(maximum.count())) {
            return maximum;
        }
        if (value <= static_cast<double>(minimum.count())) {
            return minimum;
        }
        return Duration(static_cast<typename Duration::rep>(std::trunc(value)));
    }

private:
    fundamentals::DeferredConstruction<double> m_factor;
};

}  // namespace tolvan::scheduling::internals
