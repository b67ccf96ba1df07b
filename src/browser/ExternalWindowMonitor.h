#pragma once

#include "browser/JSPopupWindow.h"
#include "communication/AbstractMonitor.h"

#include <string>

namespace tolvan::browser {

// Window requests that pages make of each other, delivered on the main thread by the monitor
// registry; the browser manager implements it.
class ExternalWindowMonitor : public virtual communication::AbstractMonitor {
public:
    ~ExternalWindowMonitor() override = default;

    virtual void handlePopupWindowRequest(const JSPopupWindow& window) = 0;
    virtual void handlePassMessageToMainWindow(const std::string& message) = 0;
    virtual void handleFocusWindowEvent(const std::string& windowId) = 0;
    virtual void handleWindowManipulationEvent(const std::string& windowId, const std::string& buttonId) = 0;
};

}  // namespace tolvan::browser
