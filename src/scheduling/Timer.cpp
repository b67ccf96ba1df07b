#include "scheduling/Timer.h"

namespace tolvan::scheduling {

const fundamentals::StdChronoClock<std::chrono::steady_clock> internals::defaultClock{};

template class internals::TimerImplementation<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
template class internals::TimerImplementation<std::chrono::milliseconds, std::chrono::milliseconds, 1>;
template class internals::TimerImplementation<std::chrono::seconds, std::chrono::seconds, 0>;
template class internals::TimerImplementation<std::chrono::seconds, std::chrono::seconds, 1>;
template class internals::TimerImplementation<std::chrono::minutes, std::chrono::minutes, 0>;
template class Timer<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
template class Timer<std::chrono::milliseconds, std::chrono::milliseconds, 1>;
template class Timer<std::chrono::seconds, std::chrono::seconds, 0>;
template class Timer<std::chrono::seconds, std::chrono::seconds, 1>;
template class Timer<std::chrono::minutes, std::chrono::minutes, 0>;

}  // namespace tolvan::scheduling
