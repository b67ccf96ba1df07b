#pragma once

#include "fundamentals/ScopeExecutor.h"

#include <string>
#include <string_view>

namespace tolvan::fundamentals {

// The log channel on which scope timers write.
inline constexpr std::string_view timerChannel = "Timer";

// Logs on the "Timer" channel when a scope starts and how many milliseconds it took when it
// ends. Measures with the real steady clock.
class ScopeTimer : public ScopeExecutor {
public:
    explicit ScopeTimer(const std::string& name);
};

}  // namespace tolvan::fundamentals
