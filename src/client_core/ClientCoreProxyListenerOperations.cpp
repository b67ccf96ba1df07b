#include "client_core/ClientCoreProxy.h"

#include "fundamentals/GameReleaseKey.h"
#include "service_library/Logger.h"

// The listener operations whose handling lives with the pages, notifications, game sessions and
// imports: this proxy does not serve them yet and logs each at Debug level, so that a notification
// that reaches it is seen in the log and has no other effect.
namespace TolvanClient {

namespace {
void logNotServedNotification(const char* operation)
{
    tolvan::service_library::Logger::Debug("ClientCoreProxy::{} is not served by this client.", operation);
}
}  // namespace

void ClientCoreProxy::onOfflineGameAdded(const tolvan::fundamentals::ProductId&, const std::string&,
                                         const std::set<tolvan::fundamentals::ProductId>&)
{
    logNotServedNotification("onOfflineGameAdded");
}

void ClientCoreProxy::onGameSessionSuccessful(const tolvan::game_tracking::GameSession&)
{
    logNotServedNotification("onGameSessionSuccessful");
}

void ClientCoreProxy::startSession(const tolvan::game_tracking::LaunchRequest&,
                                   const tolvan::offline_products::MiniManifestContents&, bool)
{
    logNotServedNotification("startSession");
}

void ClientCoreProxy::startSessionFailed(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("startSessionFailed");
}

void ClientCoreProxy::onOfflineSingleGameAddingStarted(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("onOfflineSingleGameAddingStarted");
}

void ClientCoreProxy::onOfflineSingleGameAdded(const tolvan::fundamentals::ProductId&, const std::string&)
{
    logNotServedNotification("onOfflineSingleGameAdded");
}

void ClientCoreProxy::onOfflineSingleGameFailed(const tolvan::fundamentals::ProductId&, const std::string&)
{
    logNotServedNotification("onOfflineSingleGameFailed");
}

void ClientCoreProxy::onCloudSyncProgressUpdate(const tolvan::fundamentals::ProductId&, unsigned int)
{
    logNotServedNotification("onCloudSyncProgressUpdate");
}

void ClientCoreProxy::onCloudSyncFinished(const tolvan::fundamentals::ProductId&)
{
    logNotServedNotification("onCloudSyncFinished");
}

void ClientCoreProxy::onProductDetailsForCloudStorageSyncResultNotification(const ProductId&, const std::string&,
                                                                            const OptionalDetails&, bool)
{
    logNotServedNotification("onProductDetailsForCloudStorageSyncResultNotification");
}

void ClientCoreProxy::onCloudSyncConflict(
    const std::string&, const ProductId&, tolvan::service_message_interchange::CloudSyncContext, const OptionalDetails&,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::ConflictDetails>&)
{
    logNotServedNotification("onCloudSyncConflict");
}

void ClientCoreProxy::onCloudSyncQuotaExceeded(
    const std::string&, const ProductId&, const OptionalDetails&, tolvan::service_message_interchange::CloudSyncContext,
    tolvan::fundamentals::Optional<SecondsTimePoint>,
    const tolvan::fundamentals::Optional<tolvan::service_message_interchange::QuotaExceededDetails>&)
{
    logNotServedNotification("onCloudSyncQuotaExceeded");
}

void ClientCoreProxy::onCloudSyncResult(const ProductId&,
                                        tolvan::protocols::communication_service::SynchronizationModifierFlag,
                                        tolvan::service_message_interchange::CloudSyncResult)
{
    logNotServedNotification("onCloudSyncResult");
}

void ClientCoreProxy::scheduleLaunchGameRequest(const tolvan::fundamentals::GameReleaseKey&,
                                                const tolvan::fundamentals::Optional<std::uint32_t>&, bool,
                                                const tolvan::fundamentals::Optional<std::string>&)
{
    logNotServedNotification("scheduleLaunchGameRequest");
}

}  // namespace TolvanClient
