#pragma once

#include "fundamentals/ProductId.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <string>

namespace tolvan::product_management {
class InstalledProduct;
}
namespace tolvan::product_modification {
class ProductState;
}

namespace TolvanClient {

// Makes the installed products in the installation state offlineUnplayable playable offline: it
// stores their state as offline (no file or permission changes) and announces each product
// through the event, on the offline-games thread (subscribe before the push). Passes repeat while
// a pass stores a new state; a pass that stores none ends the task, so a lasting database or lock
// failure cannot keep the thread busy.
class FixDirectoryPrivilegesTask : public tolvan::scheduling::ClientTask {
public:
    Poco::BasicEvent<const tolvan::fundamentals::ProductId, Poco::FastMutex> productFixedEvent;

    FixDirectoryPrivilegesTask();

    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~FixDirectoryPrivilegesTask() override;
    void doWorkImpl() override;

private:
    // True when the new state was stored; the event is raised either way.
    bool fixInstallationDirPrivileges(const tolvan::product_management::InstalledProduct& product,
                                      tolvan::product_modification::ProductState state);
};

}  // namespace TolvanClient
