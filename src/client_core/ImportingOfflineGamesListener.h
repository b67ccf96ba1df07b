#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/ProductId.h"

#include <set>
#include <string>

namespace TolvanClient {

// Games found on disk and added to the installed products, delivered on the main thread.
class ImportingOfflineGamesListener : public virtual ListenerBase {
public:
    ~ImportingOfflineGamesListener() override;
    virtual void onOfflineGameAdded(const tolvan::fundamentals::ProductId& productId,
                                    const std::string& installationPath,
                                    const std::set<tolvan::fundamentals::ProductId>& dlcs) = 0;
};

}  // namespace TolvanClient
