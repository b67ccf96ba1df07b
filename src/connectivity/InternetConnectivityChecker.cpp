/*
 * Runs two periodic checks, the API status and the network interface, on one executor and reports
 * their results as signals. Each scheduler gets an operation for the workers, a consumer for the
 * result and a handler for exceptions. The owner has to keep calling processData(), which
 * schedules due checks and runs the consumers, and so the signals are emitted there. start() and
 * stop() only handle the timers, while shutdown() also ends the executor.
 */
#include "connectivity/InternetConnectivityChecker.h"

#include "connectivity/ApiStatusCheck.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/StdChronoClock.h"
#include "http/PlatformSetup.h"
#include "scheduling/OperationExecutor.h"
#include "scheduling/OperationScheduler.h"
#include "service_library/Logger.h"

namespace tolvan::connectivity {

using service_library::Logger;

const InternetConnectivityChecker::Clock& InternetConnectivityChecker::defaultClock()
{
    return fundamentals::stdChronoClock;
}

// A first time-out of 5 s stores 5 and "only once"; without one, 15 s and several attempts apply
// from the start. The sender and the clock are held by reference and must outlive the checker.
InternetConnectivityChecker::InternetConnectivityChecker(
    http::AuthenticatedRequestSender& sender, preferences::Intervals intervals,
    fundamentals::Optional<std::chrono::seconds> initialCheckTimeout, const Clock& clock)
    : m_sender(sender), m_executor(std::make_unique<scheduling::OperationExecutor>("Internet Connectivity Checker", 2)),
      m_clock(clock), m_intervals(intervals),
      m_initialCheckTimeoutSeconds(initialCheckTimeout.valueOr(defaultApiCheckTimeout).count()),
      m_initialCheckOnlyOnce(initialCheckTimeout.hasValue())
{
    m_apiStatusScheduler = std::make_unique<scheduling::OperationScheduler<ApiStatus>>(
        *m_executor, "API status check",
        [this](const fundamentals::AbortSignal& abortSignal) {
            // Both values are loaded when the check runs, not when it is scheduled.
            return checkApiStatus(abortSignal, m_sender, m_initialCheckOnlyOnce.load(),
                                  std::chrono::seconds(m_initialCheckTimeoutSeconds.load()));
        },
        [this](ApiStatus&& status) {
            // Reverted before the signal, so that a slot which forces another check already gets
            // the normal time-out and retries.
            revertInitialCheckParametersIfNeeded();
            emit apiStatusChecked(status);
        },
        [this](const std::exception& error) {
            Logger::Error("Unexpected error during API status check: {}", error.what());
            revertInitialCheckParametersIfNeeded();
            // A failed check still emits a result, so listeners are not left waiting with an old
            // status.
            emit apiStatusChecked(ApiStatus::Offline);
        });
    m_networkAdapterScheduler = std::make_unique<scheduling::OperationScheduler<bool>>(
        *m_executor, networkAdapterCheckInterval, m_clock, "Connectivity check",
        [](const fundamentals::AbortSignal&) { return http::checkIfNetworkInterfaceAvailable(); },
        [this](bool&& available) { emit networkAdapterAvailabilityChecked(available); },
        [this](const std::exception& error) {
            Logger::Error("Unexpected error during connectivity check: {}", error.what());
            emit networkAdapterAvailabilityChecked(false);
        });
}

InternetConnectivityChecker::~InternetConnectivityChecker()
{
    // Runs before the members are destroyed, while the callbacks that hold this are still valid.
    // After an explicit shutdown() this is the second call on the executor, which has to accept
    // that.
    m_executor->shutdown();
}

void InternetConnectivityChecker::start()
{
    m_apiStatusScheduler->startTimer(std::chrono::milliseconds(preferences::intervalMilliseconds(m_intervals)),
                                     m_clock);
    m_networkAdapterScheduler->startTimer(networkAdapterCheckInterval, m_clock);
}

void InternetConnectivityChecker::stop()
{
    m_apiStatusScheduler->stopTimer();
    m_networkAdapterScheduler->stopTimer();
}

void InternetConnectivityChecker::restartApiStatusChecks()
{
    m_apiStatusScheduler->startTimer(std::chrono::milliseconds(preferences::intervalMilliseconds(m_intervals)),
                                     m_clock);
}

void InternetConnectivityChecker::restartNetworkAdapterChecks()
{
    m_networkAdapterScheduler->startTimer(networkAdapterCheckInterval, m_clock);
}

void InternetConnectivityChecker::forceApiStatusCheck()
{
    m_apiStatusScheduler->forceSchedule();
}

void InternetConnectivityChecker::forceNetworkAdapterCheck()
{
    m_networkAdapterScheduler->forceSchedule();
}

void InternetConnectivityChecker::processData()
{
    // New checks are queued first, then the results that are ready are consumed; a check queued
    // here usually reports in a later call.
    m_networkAdapterScheduler->scheduleIfPossible();
    m_apiStatusScheduler->scheduleIfPossible();
    m_executor->runConsumers();
}

void InternetConnectivityChecker::shutdown()
{
    // The timers stop first, so that no further check falls due while the executor shuts down.
    stop();
    m_executor->shutdown();
}

void InternetConnectivityChecker::revertInitialCheckParametersIfNeeded()
{
    // Called after each status check, not just the first; later calls store the same 15 s and
    // false again.
    m_initialCheckTimeoutSeconds = defaultApiCheckTimeout.count();
    m_initialCheckOnlyOnce = false;
}

}  // namespace tolvan::connectivity
