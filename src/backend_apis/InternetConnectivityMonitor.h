#pragma once

#include "communication/ActionPublisher.h"
#include "connectivity/ApiStatus.h"
#include "fundamentals/SimpleClock.h"
#include "fundamentals/Stopwatch.h"

#include <chrono>

namespace tolvan::backend_apis {

// Combines the service status and the network interface into one online flag and publishes its
// changes, with the time since the client was last online. Main thread only.
class InternetConnectivityMonitor : public communication::ActionPublisher {
public:
    using Clock = fundamentals::SimpleClock<std::chrono::steady_clock>;

    InternetConnectivityMonitor(bool networkInterfaceAvailable, connectivity::ApiStatus apiStatus);
    InternetConnectivityMonitor(bool networkInterfaceAvailable, connectivity::ApiStatus apiStatus, const Clock& clock);

    void setApiStatus(connectivity::ApiStatus status);
    void setNetworkInterfaceAvailable(bool available);
    bool isOnline() const;
    bool isApiOnline() const;
    bool isNetworkInterfaceAvailable() const;
    connectivity::ApiStatus apiStatus() const;

private:
    void notifyIfConnectivityChanged(bool wasOnline);

    bool m_networkInterfaceAvailable;
    connectivity::ApiStatus m_apiStatus;
    const Clock& m_clock;
    fundamentals::Stopwatch m_offlineStopwatch;
};

}  // namespace tolvan::backend_apis
