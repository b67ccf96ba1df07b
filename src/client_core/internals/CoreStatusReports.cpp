#include "client_core/internals/CoreStatusReports.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/CoreStatusListener.h"

#include <utility>

namespace TolvanClient::core_status {

void reportCoreInitialized(CoreNotificationQueue& queue, InitializationData data)
{
    queue.enqueue(makeCoreNotification<CoreStatusListener>(
        [copy = std::move(data)](CoreStatusListener* listener) { listener->coreInitialized(copy); }));
}

void reportShutdownPreparationComplete(CoreNotificationQueue& queue)
{
    queue.enqueueAndShutdown(makeCoreNotification<CoreStatusListener>(
        [](CoreStatusListener* listener) { listener->shutdownPreparationComplete(); }));
}

}  // namespace TolvanClient::core_status
