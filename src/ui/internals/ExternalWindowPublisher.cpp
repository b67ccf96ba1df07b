/*
 * Wraps each window request in a lambda and hands it to queueMonitorCallOn, which later runs it on
 * the window monitors.
 */
#include "ui/internals/ExternalWindowPublisher.h"

#include "browser/ExternalWindowMonitor.h"
#include "ui/internals/MonitorCallQueue.h"

namespace tolvan::ui::internals {

void ExternalWindowPublisher::publishPopupWindowRequest(const browser::JSPopupWindow& window)
{
    // The lambda holds a copy of the window, since the caller's reference may be gone by the time
    // of delivery. The two methods below copy their strings for the same reason.
    queueMonitorCallOn<browser::ExternalWindowMonitor>(
        typeid(ExternalWindowPublisher),
        [window](browser::ExternalWindowMonitor& monitor) { monitor.handlePopupWindowRequest(window); });
}

void ExternalWindowPublisher::publishPassMessageToMainWindow(const std::string& message)
{
    queueMonitorCallOn<browser::ExternalWindowMonitor>(
        typeid(ExternalWindowPublisher),
        [message](browser::ExternalWindowMonitor& monitor) { monitor.handlePassMessageToMainWindow(message); });
}

void ExternalWindowPublisher::publishFocusWindowEvent(const std::string& windowId)
{
    queueMonitorCallOn<browser::ExternalWindowMonitor>(
        typeid(ExternalWindowPublisher),
        [windowId](browser::ExternalWindowMonitor& monitor) { monitor.handleFocusWindowEvent(windowId); });
}

}  // namespace tolvan::ui::internals
