#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/ProductId.h"

namespace TolvanClient {

// Cloud-sync progress shown in a game's view and the client page's readiness, delivered on the
// main thread.
class GameViewManagementListener : public virtual ListenerBase {
public:
    ~GameViewManagementListener() override;
    virtual void onCloudSyncProgressUpdate(const tolvan::fundamentals::ProductId& productId, unsigned int progress) = 0;
    virtual void onCloudSyncFinished(const tolvan::fundamentals::ProductId& productId) = 0;
    virtual void onClientPageInitializationReady() = 0;
};

}  // namespace TolvanClient
