/*
 * Turns each browser event into a callable and queues it on the client's monitor registry. All
 * publish operations go through one helper, which picks out the browser monitors among the
 * registered ones when the call is delivered. Arguments are captured by value, because the
 * caller's objects may be gone by then.
 */
#include "browser/CefBrowserPublisher.h"

#include "browser/CefBrowserMonitor.h"
#include "communication/ClientMonitorRegistry.h"

namespace tolvan::browser {

namespace {

// Queues `apply` for every browser monitor.
template <typename Apply>
void pushToBrowserMonitors(Apply apply)
{
    // The stored lambda is not mutable, so `apply` is const when it runs: it must be callable as
    // const and cannot use up its captures, which serve several monitors in turn.
    communication::ClientMonitorRegistry::Instance().push(
        [apply = std::move(apply)](communication::AbstractMonitor* monitor) {
            // The registry passes monitors of other kinds too; the cast gives null for them and
            // they are skipped. It must be dynamic, since AbstractMonitor is a virtual base and
            // static_cast cannot go down from one.
            if (auto* browserMonitor = dynamic_cast<CefBrowserMonitor*>(monitor)) {
                apply(*browserMonitor);
            }
        },
        typeid(CefBrowserPublisher));
}

}  // namespace

void CefBrowserPublisher::publishBrowserCreated(internals::engine::BrowserPtr browser) const
{
    pushToBrowserMonitors([browser](CefBrowserMonitor& monitor) { monitor.handleBrowserCreated(browser); });
}

void CefBrowserPublisher::publishBrowserDestroyed(int browserId) const
{
    pushToBrowserMonitors([browserId](CefBrowserMonitor& monitor) { monitor.handleBrowserDestroyed(browserId); });
}

void CefBrowserPublisher::publishOnBeforePopup(const JSPopupWindow& window) const
{
    pushToBrowserMonitors([window](CefBrowserMonitor& monitor) { monitor.handleOnBeforePopup(window); });
}

void CefBrowserPublisher::publishBrowserTitleChanged(int browserId, const std::string& title) const
{
    pushToBrowserMonitors(
        [browserId, title](CefBrowserMonitor& monitor) { monitor.handleBrowserTitleChanged(browserId, title); });
}

void CefBrowserPublisher::publishOnLoadingStateLoaded(int browserId) const
{
    pushToBrowserMonitors([browserId](CefBrowserMonitor& monitor) { monitor.handleOnLoadingStateLoaded(browserId); });
}

void CefBrowserPublisher::publishFullscreenStateChanged(const std::string& windowName, bool isFullscreen) const
{
    pushToBrowserMonitors([windowName, isFullscreen](CefBrowserMonitor& monitor) {
        monitor.handleFullscreenStateChanged(windowName, isFullscreen);
    });
}

void CefBrowserPublisher::publishDraggableRegionsChanged(
    int browserId, const std::string& frameName, const std::vector<internals::engine::DraggableRegion>& regions) const
{
    pushToBrowserMonitors([browserId, frameName, regions](CefBrowserMonitor& monitor) {
        monitor.handleDraggableRegionsChanged(browserId, frameName, regions);
    });
}

}  // namespace tolvan::browser
