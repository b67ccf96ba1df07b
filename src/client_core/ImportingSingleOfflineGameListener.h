#pragma once

#include "client_core/ListenerBase.h"
#include "fundamentals/ProductId.h"

#include <string>

namespace TolvanClient {

// The import of one game from a folder, delivered on the main thread.
class ImportingSingleOfflineGameListener : public virtual ListenerBase {
public:
    ~ImportingSingleOfflineGameListener() override;
    virtual void onOfflineSingleGameAddingStarted(const tolvan::fundamentals::ProductId& productId) = 0;
    virtual void onOfflineSingleGameAdded(const tolvan::fundamentals::ProductId& productId,
                                          const std::string& gameTitle) = 0;
    virtual void onOfflineSingleGameFailed(const tolvan::fundamentals::ProductId& productId,
                                           const std::string& gameTitle) = 0;
};

}  // namespace TolvanClient
