#pragma once

#include "frontend_communication/BrowsePathRequest.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"

#include <memory>
#include <string>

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
    // The pages asked to add games from a folder on disk that the user is still to choose.
    virtual void handleAddOfflineGameRequested() {}
    virtual void handleFocusMainWindow() {}
    // A page asked for a folder chooser.
    virtual void handleBrowsePath(const std::shared_ptr<frontend_communication::BrowsePathRequest>& /*request*/) {}
    virtual void handleLoadPageError(const std::string& /*text*/) {}
    // The user asked to install the pending update of the client.
    virtual void handleApplicationUpdateRequest() {}
    virtual void handleEulaResponse(const fundamentals::GameReleaseKey& /*key*/, bool /*accepted*/) {}
};

}  // namespace tolvan::ui
