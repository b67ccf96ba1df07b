#pragma once

#include "fundamentals/ScopeTimer.h"
#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"
#include "threads/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace tolvan::scheduling {

namespace internals {

// The steady clock every timer of the client is given. A function rather than the object itself: a
// source that also sees a test clock would otherwise let GCC guess the test clock's now() for the
// known object and warn about the guessed, never taken, path.
const fundamentals::SimpleClock<std::chrono::steady_clock>& defaultClock();

// The state and the steps of a timer: an initial delay, then a firing each time the interval has
// passed since the previous firing began, until stopped or, with a positive Limit, until it has
// fired Limit times. The callback runs on the timer's own thread with the timer's mutex held, so
// stop() from another thread waits for a running callback; the callback must not stop, restart
// or destroy its own timer.
template <typename Interval, typename Delay, unsigned char Limit>
class TimerImplementation {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    TimerImplementation(std::string name, Interval interval, std::function<void()> callback, Delay delay,
                        const Clock& clock)
        : m_name(std::move(name)), m_clock(clock), m_interval(interval.count()), m_callback(std::move(callback)),
          m_delay(delay.count()), m_lastFiring(zeroMinusInterval()), m_start(clock.now())
    {
        service_library::Logger::ChannelInfo(fundamentals::timerChannel,
                                             "The timer '{}' is starting after a delay of {}ms and firing every {}ms.",
                                             m_name, toMilliseconds(Delay(m_delay)), toMilliseconds(intervalValue()));
    }

    virtual ~TimerImplementation()
    {
        if (m_thread) {
            stop();
        }
    }

    TimerImplementation(const TimerImplementation&) = delete;
    TimerImplementation& operator=(const TimerImplementation&) = delete;

    // Ends the timer and joins its thread; harmless when repeated.
    void stop()
    {
        using service_library::Logger;
        Logger::ChannelDebug(fundamentals::timerChannel, "The timer '{}' is preparing to stop.", m_name);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            Logger::ChannelDebug(fundamentals::timerChannel, "The timer '{}' is stopping.", m_name);
        }
        m_condition.notify_all();
        if (m_thread) {
            m_thread->join();
            m_thread.reset();
        }
        Logger::ChannelInfo(fundamentals::timerChannel, "The timer '{}' is stopped.", m_name);
    }

    bool isRunning() const { return m_running.load(); }
    const std::string& name() const { return m_name; }

    // Makes a waiting timer read its clock again now, for a clock that is moved by hand; waits for
    // a running callback first.
    void wake()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_condition.notify_all();
    }

protected:
    void startThread()
    {
        m_thread = std::make_unique<threads::Thread>(m_name);
        m_thread->start(&TimerImplementation::threadBody, this);
    }

    bool hasThread() const { return static_cast<bool>(m_thread); }

    // Runs once per start, on the timer thread.
    void ticker()
    {
        using service_library::Logger;
        std::unique_lock<std::mutex> lock(m_mutex);
        auto elapsed = std::chrono::duration_cast<Delay>(m_clock.now() - m_start);
        if (elapsed < Delay(m_delay)) {
            while (m_running) {
                const Delay remainder = Delay(m_delay) - elapsed;
                Logger::ChannelDebug(fundamentals::timerChannel, "The timer '{}' will delay firing for {}ms.", m_name,
                                     toMilliseconds(remainder));
                if (remainder > Delay::zero()) {
                    m_condition.wait_for(lock, remainder);
                }
                elapsed = std::chrono::duration_cast<Delay>(m_clock.now() - m_start);
                Logger::ChannelDebug(fundamentals::timerChannel, "The timer '{}' delayed firing for {}ms.", m_name,
                                     toMilliseconds(elapsed));
                if (elapsed >= Delay(m_delay)) {
                    break;
                }
            }
        }

        std::uint8_t firings = 0;
        while (m_running) {
            const bool fired = fireIfDue();
            if (fired && Limit > 0) {
                ++firings;
            }
            if (!m_running || (Limit > 0 && firings >= Limit)) {
                break;
            }
            waitAfterCheck(fired, lock);
        }

        if constexpr (Limit == 0) {
            Logger::ChannelDebug(fundamentals::timerChannel, "The timer '{}' is no longer set to keep firing.", m_name);
        } else {
            Logger::ChannelDebug(fundamentals::timerChannel,
                                 "The timer '{}' is no longer set to keep firing and/or has fired {} times.", m_name,
                                 firings);
            m_running = false;
        }
    }

    // Sets the state of a new start: running, the new delay, the start read now.
    void prepareRestart(Delay delay)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_running = true;
        m_delay = delay.count();
        // Like the constructor: the first check after the delay fires, whatever the clock reads.
        m_lastFiring = zeroMinusInterval();
        m_start = m_clock.now();
    }

private:
    static void threadBody(void* self) { static_cast<TimerImplementation*>(self)->ticker(); }

    template <typename Duration>
    static long long toMilliseconds(Duration duration)
    {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }

    Interval intervalValue() const { return Interval(m_interval); }

    std::chrono::steady_clock::time_point zeroMinusInterval() const
    {
        return std::chrono::steady_clock::time_point{} -
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(intervalValue());
    }

    // With the mutex held.
    bool fireIfDue()
    {
        using service_library::Logger;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_lastFiring);
        if (elapsed < std::chrono::duration_cast<std::chrono::milliseconds>(intervalValue())) {
            Logger::ChannelDebug(fundamentals::timerChannel, "Not firing Timer '{}' because only {}ms passed.", m_name,
                                 elapsed.count());
            return false;
        }
        m_lastFiring = m_clock.now();
        Logger::ChannelDebug(fundamentals::timerChannel, "Firing Timer '{}' after waiting {}ms.", m_name,
                             elapsed.count());
        try {
            m_callback();
        } catch (const std::exception& error) {
            Logger::Error("The timer '{}' had an error. {}", m_name, error.what());
        }
        return true;
    }

    // With the mutex held (through `lock`).
    void waitAfterCheck(bool fired, std::unique_lock<std::mutex>& lock)
    {
        using service_library::Logger;
        const Interval interval = intervalValue();
        if (fired) {
            Logger::ChannelDebug(fundamentals::timerChannel,
                                 "The timer '{}' had the interval elapse, and will perform a full wait of {}ms.",
                                 m_name, toMilliseconds(interval));
            if (interval <= Interval::zero()) {
                // A timer without an interval has nothing more to fire: it waits for its stop
                // instead of firing back to back.
                if constexpr (Limit == 0) {
                    m_condition.wait(lock, [this] { return !m_running; });
                }
                return;
            }
            m_condition.wait_for(lock, interval);
            return;
        }
        const auto sinceLastFiring =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - m_lastFiring);
        const auto remainder =
            std::max(std::chrono::milliseconds(1),
                     std::chrono::duration_cast<std::chrono::milliseconds>(interval) - sinceLastFiring);
        Logger::ChannelDebug(fundamentals::timerChannel,
                             "The timer '{}' did not have the interval elapse, and will perform a wait of {}ms.",
                             m_name, remainder.count());
        m_condition.wait_for(lock, remainder);
    }

    const std::string m_name;
    const Clock& m_clock;
    const typename Interval::rep m_interval;
    const std::function<void()> m_callback;
    typename Delay::rep m_delay;
    std::unique_ptr<threads::Thread> m_thread;
    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::chrono::steady_clock::time_point m_lastFiring;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace internals

// A named timer that runs its callback on a thread of its own, first after `delay`, then each time
// `interval` has passed; a positive Limit ends it after that many firings. It runs from
// construction; destroying it stops it and waits for a running callback.
template <typename Interval, typename Delay, unsigned char Limit, typename = void>
class Timer : public internals::TimerImplementation<Interval, Delay, Limit> {
    using Base = internals::TimerImplementation<Interval, Delay, Limit>;

public:
    Timer(std::string name, Interval interval, std::function<void()> callback, Delay delay,
          const typename Base::Clock& clock = internals::defaultClock())
        : Base(std::move(name), interval, std::move(callback), delay, clock)
    {
        this->startThread();
    }

    ~Timer() override
    {
        if (this->hasThread()) {
            this->stop();
        }
    }

    // Starts again with a new initial delay; interval and callback stay.
    void restart(Delay delay)
    {
        if (this->hasThread()) {
            service_library::Logger::ChannelInfo(
                fundamentals::timerChannel,
                "The timer '{}' was not stopped before restarting. It will be firstly stopped.", this->name());
            this->stop();
        }
        this->prepareRestart(delay);
        this->startThread();
    }
};

using MillisecondsTimer = Timer<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
using OneShotMillisecondsTimer = Timer<std::chrono::milliseconds, std::chrono::milliseconds, 1>;
using SecondsTimer = Timer<std::chrono::seconds, std::chrono::seconds, 0>;
using OneShotSecondsTimer = Timer<std::chrono::seconds, std::chrono::seconds, 1>;
using MinutesTimer = Timer<std::chrono::minutes, std::chrono::minutes, 0>;

extern template class internals::TimerImplementation<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
extern template class internals::TimerImplementation<std::chrono::milliseconds, std::chrono::milliseconds, 1>;
extern template class internals::TimerImplementation<std::chrono::seconds, std::chrono::seconds, 0>;
extern template class internals::TimerImplementation<std::chrono::seconds, std::chrono::seconds, 1>;
extern template class internals::TimerImplementation<std::chrono::minutes, std::chrono::minutes, 0>;
extern template class Timer<std::chrono::milliseconds, std::chrono::milliseconds, 0>;
extern template class Timer<std::chrono::milliseconds, std::chrono::milliseconds, 1>;
extern template class Timer<std::chrono::seconds, std::chrono::seconds, 0>;
extern template class Timer<std::chrono::seconds, std::chrono::seconds, 1>;
extern template class Timer<std::chrono::minutes, std::chrono::minutes, 0>;

}  // namespace tolvan::scheduling
