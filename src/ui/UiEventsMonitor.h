#pragma once

#include "communication/AbstractMonitor.h"
#include "frontend_communication/BrowsePathRequest.h"
#include "frontend_communication/LoginTypes.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ProductId.h"
#include "service_message_interchange/CloudSyncContext.h"
#include "service_message_interchange/CloudSyncDialogs.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvan::ui {

class ProductSyncRequest;
struct MultiplayerSessionInfo;

// What the pages ask of the client core, queued by the UI event publisher and delivered on the main
// thread by the monitor registry's next service step; the client core proxy implements it. An
// operation a monitor does not override does nothing.
class UiEventsMonitor : public virtual communication::AbstractMonitor {
public:
    ~UiEventsMonitor() override = default;

    // The main window's top frame has loaded: the client page starts and, with it, the job queue.
    virtual void handleTopFrameLoadedEvent() {}
    virtual void handleInstallProductRequest(const ProductSyncRequest& /*request*/) {}
    virtual void handleEulaResponse(const fundamentals::GameReleaseKey& /*key*/, bool /*accepted*/) {}
    virtual void handleJobRemovalRequested(const unsigned& /*jobId*/) {}
    virtual void handleJobReordering(const std::vector<unsigned>& /*jobIds*/) {}
    virtual void handleJobItemOpened(const std::string& /*resultPath*/) {}
    // A page asked for a folder chooser.
    virtual void handleBrowsePath(const std::shared_ptr<frontend_communication::BrowsePathRequest>& /*request*/) {}
    // The user asked to install the pending update of the client.
    virtual void handleApplicationUpdateRequest() {}
    virtual void handleLoadPageError(const std::string& /*page*/) {}
    // The pages asked to add games from a folder on disk that the user is still to choose.
    virtual void handleAddOfflineGameRequested() {}
    virtual void handleInstallationScreenDataRequest(const fundamentals::ProductId& /*productId*/) {}
    virtual void handleFetchProductDetailsForFrontend(const std::set<fundamentals::ProductId>& /*productIds*/,
                                                      bool /*allowLimitedDetails*/)
    {
    }
    virtual void handleUpdateNotifications(unsigned /*count*/) {}
    virtual void handleDownloadsListPauseAll() {}
    virtual void handleDownloadsListResumeAll() {}
    virtual void handleDownloadsListClear() {}
    virtual void handleJoinMultiplayerMatchRequest(const MultiplayerSessionInfo& /*info*/) {}
    virtual void handleUpdateGameViewInformation(const fundamentals::ProductId& /*productId*/) {}
    virtual void handleResolveCloudSyncConflict(const fundamentals::ProductId& /*productId*/,
                                                service_message_interchange::CloudSyncConflictResolution /*resolution*/)
    {
    }
    virtual void handleFocusMainWindow() {}
    virtual void handleCloudSyncQuotaExceededResponse(const fundamentals::ProductId& /*productId*/,
                                                      service_message_interchange::CloudSyncContext /*context*/,
                                                      service_message_interchange::QuotaExceededResponse /*response*/)
    {
    }
    // Starts a request for the product's installation screen; a signed-out user first gets the
    // given form.
    virtual void handleInstallationScreenRequest(const fundamentals::ProductId& productId,
                                                 frontend_communication::LoginTypes loginType) = 0;
};

}  // namespace tolvan::ui
