#pragma once

#include "fundamentals/SimpleClock.h"

#include <QObject>

#include <atomic>
#include <chrono>

namespace tolvan::scheduling {

// Tells the client when the computer goes to sleep and wakes up, and how long it slept. The
// application object owns one and calls it from the system's sleep and wake notifications (main
// thread); isAsleep() may be read from any thread.
class SleepController : public QObject {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::system_clock>;

    // The clock is read at sleep and wake; the default is the system clock.
    explicit SleepController(const Clock& clock = systemClock());

    void handleSleep();
    void handleWakeUp();
    [[nodiscard]] bool isAsleep() const;

    // Never told of sleep: for components built outside the running application.
    static SleepController nonSleepable_;

signals:
    void sleep();
    void wake(const std::chrono::seconds& sleptFor);

private:
    static const Clock& systemClock();

    const Clock& m_clock;
    std::atomic<bool> m_asleep{false};
    std::chrono::system_clock::time_point m_sleepStart{};
};

}  // namespace tolvan::scheduling
