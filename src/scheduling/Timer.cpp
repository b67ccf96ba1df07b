#include "scheduling/Timer.h"

namespace tolvan::scheduling {

namespace {

const fundamentals::StdChronoClock<std::chrono::steady_clock> timersSteadyClock{};

}  // namespace

const fundamentals::SimpleClock<std::chrono::steady_clock>& internals::defaultClock()
{
    return timersSteadyClock;
}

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
