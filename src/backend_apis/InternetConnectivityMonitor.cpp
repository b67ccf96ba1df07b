/*
 * Two inputs, the API status and the interface flag, meet in isOnline(). Both setters take the old
 * result, store the new input and let notifyIfConnectivityChanged() compare the two. A stopwatch
 * started on the way offline supplies the duration for the log and the published action.
 */
#include "backend_apis/InternetConnectivityMonitor.h"

#include "communication/Actions.h"
#include "fundamentals/StdChronoClock.h"
#include "service_library/Logger.h"

namespace tolvan::backend_apis {

using service_library::Logger;

InternetConnectivityMonitor::InternetConnectivityMonitor(bool networkInterfaceAvailable,
                                                         connectivity::ApiStatus apiStatus)
    : InternetConnectivityMonitor(networkInterfaceAvailable, apiStatus, fundamentals::stdChronoClock)
{
}

// The clock is kept by reference, so it must outlive the monitor. The initial state is stored
// without publishing anything.
InternetConnectivityMonitor::InternetConnectivityMonitor(bool networkInterfaceAvailable,
                                                         connectivity::ApiStatus apiStatus, const Clock& clock)
    : m_networkInterfaceAvailable(networkInterfaceAvailable), m_apiStatus(apiStatus), m_clock(clock),
      m_offlineStopwatch(clock)
{
}

void InternetConnectivityMonitor::setApiStatus(connectivity::ApiStatus status)
{
    // Has to be read before the assignment: afterwards the old combined state can no longer be
    // worked out.
    const bool wasOnline = isOnline();
    m_apiStatus = status;
    notifyIfConnectivityChanged(wasOnline);
}

void InternetConnectivityMonitor::setNetworkInterfaceAvailable(bool available)
{
    const bool wasOnline = isOnline();
    m_networkInterfaceAvailable = available;
    notifyIfConnectivityChanged(wasOnline);
}

bool InternetConnectivityMonitor::isOnline() const
{
    return isApiOnline() && m_networkInterfaceAvailable;
}

bool InternetConnectivityMonitor::isApiOnline() const
{
    return m_apiStatus == connectivity::ApiStatus::Online;
}

bool InternetConnectivityMonitor::isNetworkInterfaceAvailable() const
{
    return m_networkInterfaceAvailable;
}

connectivity::ApiStatus InternetConnectivityMonitor::apiStatus() const
{
    return m_apiStatus;
}

void InternetConnectivityMonitor::notifyIfConnectivityChanged(bool wasOnline)
{
    const bool online = isOnline();
    if (online != wasOnline) {
        // Read before the stopwatch is started or reset below. Interface lost at 0 s, API offline
        // at 2 s, interface back at 5 s, API online at 8 s: two actions go out, at 0 s and at 8 s,
        // the second with 8000 ms.
        const std::chrono::milliseconds sinceLastOnline = m_offlineStopwatch.elapsed();
        Logger::Info("Internet connectivity changed: was online={}, is online={}, last online={}ms ago.", wasOnline,
                     online, sinceLastOnline.count());
        if (wasOnline) {
            m_offlineStopwatch.start();
        }
        publishAction<communication::InternetConnectivityChangedAction>(online, sinceLastOnline.count());
    }
    if (online) {
        m_offlineStopwatch.stop();
        m_offlineStopwatch.reset();
    }
}

}  // namespace tolvan::backend_apis
