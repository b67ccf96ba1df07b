#pragma once
#include "client_core/InitializationData.h"

namespace TolvanClient {
class CoreNotificationQueue;

// The two reports that frame the core's life on the status listeners.
namespace core_status {

// Initialisation task's thread: queues coreInitialized with the result, the API status of the moment
// and a copy of the platform database results; a failure is reported the same way, with result 0.
void reportCoreInitialized(CoreNotificationQueue& queue, InitializationData data);

// Thread of the last sub-system to end: queues shutdownPreparationComplete as the last notification
// the queue takes; every later one is dropped.
void reportShutdownPreparationComplete(CoreNotificationQueue& queue);

}  // namespace core_status
}  // namespace TolvanClient
