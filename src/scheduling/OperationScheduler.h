#pragma once

#include "fundamentals/SimpleClock.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tolvan::scheduling {

// Repeats one named operation on an executor at an interval, never two of its periodic runs at
// once. It has no thread of its own: the owner calls scheduleIfPossible() from the step in which
// it polls the executor, and the interval is measured on the injected clock. Owner's thread only.
template <typename T>
class OperationScheduler {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;
    using Producer = std::function<T(const fundamentals::AbortSignal&)>;
    using Consumer = std::function<void(T&&)>;
    using ErrorHandler = OperationExecutor::ErrorHandler;

    // Stopped until startTimer().
    OperationScheduler(OperationExecutor& executor, std::string name, Producer producer, Consumer consumer,
                       ErrorHandler errorHandler)
        : m_executor(executor), m_name(std::move(name)), m_producer(std::move(producer)),
          m_consumer(std::move(consumer)), m_errorHandler(std::move(errorHandler))
    {
    }

    // Started: the first run is due one interval from now.
    OperationScheduler(OperationExecutor& executor, std::chrono::milliseconds interval, const Clock& clock,
                       std::string name, Producer producer, Consumer consumer, ErrorHandler errorHandler)
        : OperationScheduler(executor, std::move(name), std::move(producer), std::move(consumer),
                             std::move(errorHandler))
    {
        m_intervalTimer.emplace(IntervalTimer{clock.now(), &clock, interval});
    }

    // Hands a run to the executor when the interval has elapsed and the previous periodic run has
    // left the executor: the new id, else empty.
    std::optional<Poco::UUID> scheduleIfPossible()
    {
        if (!isDue()) {
            service_library::Logger::ChannelTrace(
                channel, "Not scheduling '{}' as it has not started or the timer is not expired.", m_name);
            return std::nullopt;
        }
        if (m_lastOperationId && m_executor.hasOperation(*m_lastOperationId)) {
            service_library::Logger::ChannelTrace(channel, "Not scheduling '{}' as it is already scheduled.", m_name);
            return std::nullopt;
        }
        service_library::Logger::ChannelDebug(channel, "Scheduling operation '{}'.", m_name);
        m_lastOperationId.reset();
        schedule();
        return m_lastOperationId;
    }

    // Runs at once, whatever the interval and the previous run; a successful run restarts the interval.
    void schedule()
    {
        const Poco::UUID id = m_executor.runProducer<T>(m_name, m_producer, m_consumer, m_errorHandler);
        if (id != OperationExecutor::NoOperationId) {
            m_lastOperationId = id;
            if (m_intervalTimer) {
                m_intervalTimer->start = m_intervalTimer->clock->now();
            }
        } else {
            service_library::Logger::ChannelDebug(
                channel, "Operation '{}' was not scheduled: executor is shutting down.", m_name);
        }
    }

    // Starts, or starts afresh: forgets the last run, so the next due poll schedules even while it runs.
    void startTimer(std::chrono::milliseconds interval, const Clock& clock)
    {
        m_lastOperationId.reset();
        m_intervalTimer.emplace(IntervalTimer{clock.now(), &clock, interval});
    }

    void stopTimer()
    {
        m_lastOperationId.reset();
        m_intervalTimer.reset();
    }

    void forceSchedule()
    {
        service_library::Logger::ChannelDebug(channel, "Force-scheduling operation '{}'.", m_name);
        schedule();
    }

    bool isStarted() const { return m_intervalTimer.has_value(); }
    // Zero while stopped.
    std::chrono::milliseconds interval() const
    {
        return m_intervalTimer ? m_intervalTimer->interval : std::chrono::milliseconds::zero();
    }

private:
    static constexpr std::string_view channel = "OperationExecutor";

    struct IntervalTimer {
        std::chrono::steady_clock::time_point start;
        const Clock* clock;
        std::chrono::milliseconds interval;
    };

    bool isDue() const
    {
        if (!m_intervalTimer || m_intervalTimer->interval == std::chrono::milliseconds::zero()) {
            return false;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_intervalTimer->clock->now() -
                                                                                   m_intervalTimer->start);
        return elapsed >= m_intervalTimer->interval;
    }

    OperationExecutor& m_executor;
    std::optional<Poco::UUID> m_lastOperationId;
    std::optional<IntervalTimer> m_intervalTimer;
    const std::string m_name;
    const Producer m_producer;
    const Consumer m_consumer;
    const ErrorHandler m_errorHandler;
};

}  // namespace tolvan::scheduling
