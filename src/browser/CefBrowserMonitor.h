#pragma once

#include "browser/JSPopupWindow.h"
#include "browser/internals/engine/BrowserHandle.h"
#include "browser/internals/engine/DraggableRegion.h"
#include "communication/AbstractMonitor.h"

#include <string>
#include <vector>

namespace tolvan::browser {

// Receives the browser events that CefBrowserPublisher queues, in the registry's service step on
// the main thread. Every operation does nothing unless overridden.
class CefBrowserMonitor : public virtual communication::AbstractMonitor {
public:
    virtual void handleBrowserCreated(internals::engine::BrowserPtr) {}
    virtual void handleBrowserDestroyed(int) {}
    virtual void handleOnBeforePopup(const JSPopupWindow&) {}
    virtual void handleBrowserTitleChanged(int, const std::string&) {}
    virtual void handleOnLoadingStateLoaded(int) {}
    virtual void handleFullscreenStateChanged(const std::string&, bool) {}
    virtual void handleDraggableRegionsChanged(int, const std::string&,
                                               const std::vector<internals::engine::DraggableRegion>&)
    {
    }
};

}  // namespace tolvan::browser
