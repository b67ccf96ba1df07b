/*
 * Joins the core's listener interfaces into one abstract base, so that a single object can be
 * registered for all of them. It adds no state and no operations of its own. With several bases, a
 * pointer to one of them can differ in address from the whole object, so conversions have to go
 * through the types and not through raw addresses.
 */
#pragma once

#include "client_core/CoreAuthListener.h"
#include "client_core/CoreStatusListener.h"
#include "client_core/ExtrasDownloadListener.h"
#include "client_core/GameSessionListener.h"
#include "client_core/GameViewManagementListener.h"
#include "client_core/ImportingOfflineGamesListener.h"
#include "client_core/ImportingSingleOfflineGameListener.h"
#include "client_core/InstallationScreenDataListener.h"
#include "client_core/JobQueueListener.h"
#include "client_core/ProductDataListener.h"
#include "client_core/ProductSyncListener.h"

namespace TolvanClient {

// Every listener interface in one base: the client-core proxy derives from it and is the listener
// the core registers with the notification queue.
class ClientCoreProxyListeners : public CoreAuthListener,
                                 public ExtrasDownloadListener,
                                 public ImportingOfflineGamesListener,
                                 public ProductSyncListener,
                                 public JobQueueListener,
                                 public ProductDataListener,
                                 public CoreStatusListener,
                                 public GameSessionListener,
                                 public InstallationScreenDataListener,
                                 public ImportingSingleOfflineGameListener,
                                 public GameViewManagementListener {
public:
    // Overriding the destructor here lets the object be deleted through this type, with the
    // derived parts destroyed first.
    ~ClientCoreProxyListeners() override;
};

}  // namespace TolvanClient
