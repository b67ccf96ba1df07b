#pragma once

#include "frontend_communication/LoginTypes.h"
#include "fundamentals/ProductId.h"

namespace tolvan::ui {

// What the pages and the external requests ask of the client core about its screens. Main thread.
class UiEventsMonitor {
public:
    virtual ~UiEventsMonitor() = default;

    // Starts a request for the product's installation screen; a signed-out user first gets the
    // given form.
    virtual void handleInstallationScreenRequest(const fundamentals::ProductId& productId,
                                                 frontend_communication::LoginTypes loginType) = 0;
    // The main window's top frame has loaded: the client page starts and, with it, the job queue.
    virtual void handleTopFrameLoadedEvent() {}
};

}  // namespace tolvan::ui
