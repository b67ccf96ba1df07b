#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/ProductId.h"

namespace tolvan::website_data {
class InstallationData;
}

namespace TolvanClient {

// Installation-screen data and the requests to show the installation screen or a game view,
// delivered on the main thread.
class InstallationScreenDataListener : public virtual ListenerBase {
public:
    ~InstallationScreenDataListener() override;
    virtual void onInstallationScreenDataFetched(const tolvan::website_data::InstallationData& data) = 0;
    virtual void onShowInstallationScreenRequest(const tolvan::fundamentals::ProductId& productId) = 0;
    virtual void onShowGameViewScreenRequest(const tolvan::fundamentals::ProductId& productId) = 0;
};

}  // namespace TolvanClient
