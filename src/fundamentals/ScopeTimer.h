#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tolvan::fundamentals {

// The log channel on which scope timers write.
inline constexpr std::string_view timerChannel = "Timer";

// Logs on the "Timer" channel when a scope starts and how many milliseconds it took when it
// ends, and as a debug message that the scope ends ("Executing '…'."). Measures with the real
// steady clock. A timer that nobody would read (neither the channel nor debug messages written
// when it starts) keeps nothing and writes nothing: timers stand in loops that run for every file
// of a download, where keeping the name alone cost allocations for each pass.
class ScopeTimer {
public:
    explicit ScopeTimer(std::string_view name);
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;
    ~ScopeTimer();

private:
    std::string m_name;
    bool m_logs = false;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace tolvan::fundamentals
