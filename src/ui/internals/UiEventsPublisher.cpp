/*
 * Packs requests into function objects that hold their own values and hands them to the monitor
 * call queue, together with the monitor type to reach and the class that publishes.
 * UiEventsPublisher goes through one helper to UiEventsMonitor, while the other two publishers
 * name their monitor in each method. The values have to live in the function object, because the
 * publishing call has returned and its arguments may be gone when the monitor is called. Nothing
 * comes back through these methods, so a caller learns nothing here of what a handler did with its
 * request.
 */
#include "ui/internals/UiEventsPublisher.h"

#include "ui/AutoUpdateSettingMonitor.h"
#include "ui/MultiplayerSessionInfo.h"
#include "ui/PerProductSettingMonitor.h"
#include "ui/PrivateChannelPasswordChangeMonitor.h"
#include "ui/ProductSyncRequest.h"
#include "ui/UiEventsMonitor.h"
#include "ui/internals/MonitorCallQueue.h"

#include <utility>

namespace tolvan::ui::internals {

using fundamentals::GameReleaseKey;
using fundamentals::ProductId;
using service_message_interchange::CloudSyncConflictResolution;
using service_message_interchange::CloudSyncContext;
using service_message_interchange::QuotaExceededResponse;

namespace {

// Fixes the monitor and the publishing class for all of UiEventsPublisher, so its methods supply
// only the function to run. The operation must be callable with a UiEventsMonitor& and has to
// capture by value: a captured reference would dangle by the time the queued call runs.
template <typename Operation>
void queueUiEvent(Operation operation)
{
    queueMonitorCallOn<UiEventsMonitor>(typeid(UiEventsPublisher), std::move(operation));
}

}  // namespace

void UiEventsPublisher::publishTopFrameLoadedEvent()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleTopFrameLoadedEvent(); });
}

// The whole request is copied into the lambda, which needs the full definition of
// ProductSyncRequest included above; the header gets by with a forward declaration. The handler
// works on that copy, not on the caller's object.
void UiEventsPublisher::publishInstallProductRequestEvent(const ProductSyncRequest& request)
{
    queueUiEvent([request](UiEventsMonitor& monitor) { monitor.handleInstallProductRequest(request); });
}

// Key and answer travel in one call, so a handler need not match an answer to its release. A
// refusal is queued just like an acceptance, with accepted false.
void UiEventsPublisher::publishEulaResponseEvent(const GameReleaseKey& key, bool accepted)
{
    queueUiEvent([key, accepted](UiEventsMonitor& monitor) { monitor.handleEulaResponse(key, accepted); });
}

// The id comes in by reference but is captured by value: the handler sees the number as it was at
// publishing, even if the caller's variable has changed since.
void UiEventsPublisher::publishJobRemovalRequested(const unsigned& jobId)
{
    queueUiEvent([jobId](UiEventsMonitor& monitor) { monitor.handleJobRemovalRequested(jobId); });
}

void UiEventsPublisher::publishJobItemOpened(const std::string& resultPath)
{
    queueUiEvent([resultPath](UiEventsMonitor& monitor) { monitor.handleJobItemOpened(resultPath); });
}

// The order of the vector is the content of the request: 3, 1, 2 reaches the handler as 3, 1, 2.
// Nothing is sorted or checked for duplicates here, and an empty list is queued too.
void UiEventsPublisher::publishJobReordering(const std::vector<unsigned>& jobIds)
{
    queueUiEvent([jobIds](UiEventsMonitor& monitor) { monitor.handleJobReordering(jobIds); });
}

void UiEventsPublisher::publishLoadPageError(const std::string& page)
{
    queueUiEvent([page](UiEventsMonitor& monitor) { monitor.handleLoadPageError(page); });
}

void UiEventsPublisher::publishAddOfflineGameRequested()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleAddOfflineGameRequested(); });
}

void UiEventsPublisher::publishFetchInstallationScreenData(const ProductId& productId)
{
    queueUiEvent([productId](UiEventsMonitor& monitor) { monitor.handleInstallationScreenDataRequest(productId); });
}

// A set holds a product once however often it was asked for. The flag applies to the whole set, so
// products that need different values need separate calls. An empty set is still queued.
void UiEventsPublisher::publishFetchProductDetailsForFrontend(const std::set<ProductId>& productIds,
                                                              bool allowLimitedDetails)
{
    queueUiEvent([productIds, allowLimitedDetails](UiEventsMonitor& monitor) {
        monitor.handleFetchProductDetailsForFrontend(productIds, allowLimitedDetails);
    });
}

// The call carries no list of jobs, so it does not record which jobs were in the list at the
// moment of publishing. The same holds for resuming and clearing.
void UiEventsPublisher::publishDownloadsListPauseAll()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleDownloadsListPauseAll(); });
}

void UiEventsPublisher::publishDownloadsListResumeAll()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleDownloadsListResumeAll(); });
}

void UiEventsPublisher::publishDownloadsListClear()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleDownloadsListClear(); });
}

// Zero is queued like any other count, so the handler hears of it as well.
void UiEventsPublisher::publishUpdateNotifications(unsigned count)
{
    queueUiEvent([count](UiEventsMonitor& monitor) { monitor.handleUpdateNotifications(count); });
}

// The pointer is taken by value and moved into the lambda, so the request object stays alive until
// the queued call is done with, even if the caller lets go of it at once. A null pointer is not
// filtered out here.
void UiEventsPublisher::publishBrowsePath(std::shared_ptr<frontend_communication::BrowsePathRequest> request)
{
    // A second owner of the same request: the page's answer reaches whoever keeps the first.
    queueUiEvent([request = std::move(request)](UiEventsMonitor& monitor) { monitor.handleBrowsePath(request); });
}

void UiEventsPublisher::publishApplicationUpdateRequested()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleApplicationUpdateRequest(); });
}

void UiEventsPublisher::publishJoinMultiplayerMatchRequest(const MultiplayerSessionInfo& info)
{
    queueUiEvent([info](UiEventsMonitor& monitor) { monitor.handleJoinMultiplayerMatchRequest(info); });
}

void UiEventsPublisher::publishUpdateGameViewInformation(const ProductId& productId)
{
    queueUiEvent([productId](UiEventsMonitor& monitor) { monitor.handleUpdateGameViewInformation(productId); });
}

void UiEventsPublisher::publishResolveCloudSyncConflict(const ProductId& productId,
                                                        CloudSyncConflictResolution resolution)
{
    queueUiEvent([productId, resolution](UiEventsMonitor& monitor) {
        monitor.handleResolveCloudSyncConflict(productId, resolution);
    });
}

void UiEventsPublisher::publishFocusMainWindow()
{
    queueUiEvent([](UiEventsMonitor& monitor) { monitor.handleFocusMainWindow(); });
}

// The context is sent along with the response, so one handler can serve answers given in different
// contexts.
void UiEventsPublisher::publishCloudSyncQuotaExceededResponse(const ProductId& productId, CloudSyncContext context,
                                                              QuotaExceededResponse response)
{
    queueUiEvent([productId, context, response](UiEventsMonitor& monitor) {
        monitor.handleCloudSyncQuotaExceededResponse(productId, context, response);
    });
}

// Goes to AutoUpdateSettingMonitor, unlike the other two switches of this class, which go to
// PerProductSettingMonitor. Code that wants to hear of all three has to listen as both.
void PerProductSettingPublisher::publishAutoUpdateSettingChange(const ProductId& productId, bool enabled)
{
    queueMonitorCallOn<AutoUpdateSettingMonitor>(typeid(PerProductSettingPublisher),
                                                 [productId, enabled](AutoUpdateSettingMonitor& monitor) {
                                                     monitor.handleAutoUpdateSettingChange(productId, enabled);
                                                 });
}

// The value is the new state and not a toggle: publishing true twice asks for "on" both times.
void PerProductSettingPublisher::publishCloudStorageSettingChange(const ProductId& productId, bool enabled)
{
    queueMonitorCallOn<PerProductSettingMonitor>(typeid(PerProductSettingPublisher),
                                                 [productId, enabled](PerProductSettingMonitor& monitor) {
                                                     monitor.handleCloudStorageSettingChange(productId, enabled);
                                                 });
}

// Shares its monitor type and its captured values with the cloud storage switch; the handler
// called inside the lambda is what tells the two apart.
void PerProductSettingPublisher::publishOverlaySettingChange(const ProductId& productId, bool enabled)
{
    queueMonitorCallOn<PerProductSettingMonitor>(typeid(PerProductSettingPublisher),
                                                 [productId, enabled](PerProductSettingMonitor& monitor) {
                                                     monitor.handleOverlaySettingChange(productId, enabled);
                                                 });
}

// The optional is captured as it is and not unwrapped, so the missing value that means removal
// reaches the handler as a missing value.
void PrivateChannelPasswordChangePublisher::publishPrivateChannelPasswordChange(
    const ProductId& productId, const fundamentals::Optional<std::string>& password)
{
    queueMonitorCallOn<PrivateChannelPasswordChangeMonitor>(
        typeid(PrivateChannelPasswordChangePublisher),
        [productId, password](PrivateChannelPasswordChangeMonitor& monitor) {
            monitor.handlePrivateChannelPasswordChange(productId, password);
        });
}

}  // namespace tolvan::ui::internals
