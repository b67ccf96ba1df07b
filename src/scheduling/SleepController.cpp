/*
 * Turns sleep and wake notifications into signals, measuring the sleep between the clock readings
 * of handleSleep() and handleWakeUp().
 */
#include "scheduling/SleepController.h"

#include "fundamentals/StdChronoClock.h"

namespace tolvan::scheduling {

SleepController SleepController::nonSleepable_;

SleepController::SleepController(const Clock& clock) : m_clock(clock) {}

const SleepController::Clock& SleepController::systemClock()
{
    // Built on first use, because nonSleepable_ may need it during static initialization.
    static const fundamentals::StdChronoClock<std::chrono::system_clock> clock;
    return clock;
}

void SleepController::handleSleep()
{
    m_asleep = true;
    m_sleepStart = m_clock.now();
    emit sleep();
}

void SleepController::handleWakeUp()
{
    m_asleep = false;
    // Truncated: 90.7 seconds asleep give 90.
    const auto sleptFor = std::chrono::duration_cast<std::chrono::seconds>(m_clock.now() - m_sleepStart);
    emit wake(sleptFor);
}

bool SleepController::isAsleep() const
{
    return m_asleep;
}

}  // namespace tolvan::scheduling
