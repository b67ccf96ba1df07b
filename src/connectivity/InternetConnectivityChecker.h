#pragma once

#include "connectivity/ApiStatus.h"
#include "fundamentals/Optional.h"
#include "fundamentals/SimpleClock.h"
#include "preferences/ConfigurationProvider.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace tolvan::http {
class AuthenticatedRequestSender;
}

namespace tolvan::scheduling {
class OperationExecutor;
template <typename T>
class OperationScheduler;
}  // namespace tolvan::scheduling

namespace tolvan::connectivity {

// Asks the services for their status and the system for a usable network interface, each on a
// schedule of its own, on an executor of two workers. Results leave as signals on the thread that
// calls processData() (the main thread).
class InternetConnectivityChecker : public QObject {
    Q_OBJECT

public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    static constexpr std::chrono::seconds defaultApiCheckTimeout{15};
    static constexpr std::chrono::milliseconds networkAdapterCheckInterval{5000};

    // With a first time-out, the first status check makes one attempt with it; every later check
    // waits up to 15 s per attempt and retries.
    InternetConnectivityChecker(
        http::AuthenticatedRequestSender& sender, preferences::Intervals intervals,
        fundamentals::Optional<std::chrono::seconds> initialCheckTimeout = fundamentals::nullOpt,
        const Clock& clock = defaultClock());
    ~InternetConnectivityChecker() override;

    void start();
    void stop();
    void restartApiStatusChecks();
    void restartNetworkAdapterChecks();
    void forceApiStatusCheck();
    void forceNetworkAdapterCheck();
    void processData();
    void shutdown();
    void revertInitialCheckParametersIfNeeded();

signals:
    void apiStatusChecked(const tolvan::connectivity::ApiStatus& status);
    void networkAdapterAvailabilityChecked(bool available);

private:
    static const Clock& defaultClock();

    http::AuthenticatedRequestSender& m_sender;
    std::unique_ptr<scheduling::OperationExecutor> m_executor;
    const Clock& m_clock;
    std::unique_ptr<scheduling::OperationScheduler<ApiStatus>> m_apiStatusScheduler;
    std::unique_ptr<scheduling::OperationScheduler<bool>> m_networkAdapterScheduler;
    const preferences::Intervals m_intervals;
    // Read by the status check's worker when it starts.
    std::atomic<std::int64_t> m_initialCheckTimeoutSeconds;
    std::atomic<bool> m_initialCheckOnlyOnce;
};

}  // namespace tolvan::connectivity
