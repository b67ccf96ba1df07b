#include "fundamentals/ScopeTimer.h"

#include "service_library/Logger.h"

#include <chrono>

namespace tolvan::fundamentals {

using service_library::Logger;

ScopeTimer::ScopeTimer(const std::string& name)
    : ScopeExecutor(name, [name, start = std::chrono::steady_clock::now()] {
          const auto elapsed =
              std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
          Logger::ChannelInfo(timerChannel, "{} took {} milliseconds.", name, elapsed.count() / 1000000);
      })
{
    Logger::ChannelInfo(timerChannel, "{} started.", name);
}

}  // namespace tolvan::fundamentals
