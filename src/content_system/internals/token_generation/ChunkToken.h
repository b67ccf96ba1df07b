#pragma once

#include "fundamentals/SimpleClock.h"

#include <chrono>
#include <map>
#include <string>
#include <utility>

namespace tolvan::content_system::internals {

// The signed parameters of one chunk URL and the instant they stop being accepted. Immutable;
// readable from any thread.
class ChunkToken {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::system_clock>;
    using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

    ChunkToken(std::map<std::string, std::string> parameters, TimePoint expiry, const Clock& clock)
        : m_parameters(std::move(parameters)), m_expiry(expiry), m_clock(&clock)
    {
    }

    const std::map<std::string, std::string>& params() const { return m_parameters; }
    TimePoint expiresAt() const { return m_expiry; }
    // Expired from the expiry instant on.
    bool isExpired() const { return m_clock->now() >= m_expiry; }

private:
    std::map<std::string, std::string> m_parameters;
    TimePoint m_expiry;
    const Clock* m_clock;
};

}  // namespace tolvan::content_system::internals
