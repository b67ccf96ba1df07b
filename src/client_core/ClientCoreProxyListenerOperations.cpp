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

}  // namespace TolvanClient
