#pragma once

#include "frontend_communication/BrowsePathRequest.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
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
}  // namespace tolvan::ui

namespace tolvan::ui::internals {

// Queues what the pages ask of the client core as calls of `UiEventsMonitor`, delivered by the
// monitor registry's next service step, never inside the caller's stack. Every argument is copied
// into the call. Stateless; main thread only (the registry refuses other threads and throws).
class UiEventsPublisher {
public:
    virtual ~UiEventsPublisher() = default;

    void publishTopFrameLoadedEvent();
    void publishInstallProductRequestEvent(const ProductSyncRequest& request);
    void publishEulaResponseEvent(const fundamentals::GameReleaseKey& key, bool accepted);
    void publishJobRemovalRequested(const unsigned& jobId);
    void publishJobItemOpened(const std::string& resultPath);
    void publishJobReordering(const std::vector<unsigned>& jobIds);
    void publishLoadPageError(const std::string& page);
    void publishAddOfflineGameRequested();
    void publishFetchInstallationScreenData(const fundamentals::ProductId& productId);
    void publishFetchProductDetailsForFrontend(const std::set<fundamentals::ProductId>& productIds,
                                               bool allowLimitedDetails);
    void publishDownloadsListPauseAll();
    void publishDownloadsListResumeAll();
    void publishDownloadsListClear();
    void publishUpdateNotifications(unsigned count);
    void publishBrowsePath(std::shared_ptr<frontend_communication::BrowsePathRequest> request);
    void publishApplicationUpdateRequested();
    void publishJoinMultiplayerMatchRequest(const MultiplayerSessionInfo& info);
    void publishUpdateGameViewInformation(const fundamentals::ProductId& productId);
    void publishResolveCloudSyncConflict(const fundamentals::ProductId& productId,
                                         service_message_interchange::CloudSyncConflictResolution resolution);
    void publishFocusMainWindow();
    void publishCloudSyncQuotaExceededResponse(const fundamentals::ProductId& productId,
                                               service_message_interchange::CloudSyncContext context,
                                               service_message_interchange::QuotaExceededResponse response);
};

// A game's per-product switches from its game view: automatic updates, cloud saves, overlay.
class PerProductSettingPublisher {
public:
    virtual ~PerProductSettingPublisher() = default;

    void publishAutoUpdateSettingChange(const fundamentals::ProductId& productId, bool enabled);
    void publishCloudStorageSettingChange(const fundamentals::ProductId& productId, bool enabled);
    void publishOverlaySettingChange(const fundamentals::ProductId& productId, bool enabled);
};

// The password of a game's private build channel (an empty optional: removed). The password travels
// only inside the queued call; nothing here logs or keeps it.
class PrivateChannelPasswordChangePublisher {
public:
    virtual ~PrivateChannelPasswordChangePublisher() = default;

    void publishPrivateChannelPasswordChange(const fundamentals::ProductId& productId,
                                             const fundamentals::Optional<std::string>& password);
};

}  // namespace tolvan::ui::internals
