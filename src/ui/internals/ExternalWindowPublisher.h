#pragma once

#include "browser/JSPopupWindow.h"

#include <string>

namespace tolvan::ui::internals {

// Lets page handlers ask the browser manager for window operations: each call is queued on the
// process-wide monitor registry and reaches every `browser::ExternalWindowMonitor` at its next
// delivery, in registration order. Stateless; main thread only.
class ExternalWindowPublisher {
public:
    virtual ~ExternalWindowPublisher() = default;

    void publishPopupWindowRequest(const browser::JSPopupWindow& window);
    void publishPassMessageToMainWindow(const std::string& message);
    void publishFocusWindowEvent(const std::string& windowId);
};

}  // namespace tolvan::ui::internals
