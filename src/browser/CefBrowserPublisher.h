#pragma once

#include "browser/JSPopupWindow.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/DraggableRegion.h"

#include <string>
#include <vector>

namespace tolvan::browser {

// Reports browser events: each operation queues a call, holding copies of its arguments, on the
// process-wide monitor registry, which hands it to every CefBrowserMonitor in its next service
// step. It holds nothing itself. Main thread only (the registry refuses other threads).
class CefBrowserPublisher {
public:
    CefBrowserPublisher() = default;
    CefBrowserPublisher(const CefBrowserPublisher&) = delete;
    CefBrowserPublisher& operator=(const CefBrowserPublisher&) = delete;

    void publishBrowserCreated(internals::engine::BrowserPtr browser) const;
    void publishBrowserDestroyed(int browserId) const;
    void publishOnBeforePopup(const JSPopupWindow& window) const;
    void publishBrowserTitleChanged(int browserId, const std::string& title) const;
    void publishOnLoadingStateLoaded(int browserId) const;
    void publishFullscreenStateChanged(const std::string& windowName, bool isFullscreen) const;
    void publishDraggableRegionsChanged(int browserId, const std::string& frameName,
                                        const std::vector<internals::engine::DraggableRegion>& regions) const;
};

}  // namespace tolvan::browser
