/*
 * Gives the listener interfaces their destructors out of line, and CoreStatusListener its two
 * event entry points, which record that an event has arrived and then hand it to the matching
 * handler.
 */
#include "client_core/ClientCoreProxyListeners.h"

namespace TolvanClient {

CoreAuthListener::~CoreAuthListener() = default;
ExtrasDownloadListener::~ExtrasDownloadListener() = default;
ImportingOfflineGamesListener::~ImportingOfflineGamesListener() = default;
ProductSyncListener::~ProductSyncListener() = default;
JobQueueListener::~JobQueueListener() = default;
ProductDataListener::~ProductDataListener() = default;
CoreStatusListener::~CoreStatusListener() = default;
GameSessionListener::~GameSessionListener() = default;
InstallationScreenDataListener::~InstallationScreenDataListener() = default;
ImportingSingleOfflineGameListener::~ImportingSingleOfflineGameListener() = default;
GameViewManagementListener::~GameViewManagementListener() = default;
ClientCoreProxyListeners::~ClientCoreProxyListeners() = default;

void CoreStatusListener::coreInitialized(const InitializationData& data)
{
    // Set before the handler runs, so code called from onCoreInitialized already finds the event
    // recorded, and it stays recorded if the handler throws.
    m_coreInitializedReceived = true;
    onCoreInitialized(data);
}

void CoreStatusListener::shutdownPreparationComplete()
{
    m_shutdownPreparationCompleteReceived = true;
    onShutdownPreparationComplete();
}

}  // namespace TolvanClient
