#pragma once

#include "fundamentals/ProductId.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <string>

namespace tolvan::product_management {
class InstalledProduct;
class ProductLock;
}  // namespace tolvan::product_management

namespace TolvanClient {

// The game that a rollback removed completely.
struct RollbackGame {
    tolvan::fundamentals::ProductId productId;
    std::string gameName;
};

// Cleans up after an installation or update whose job was deleted while its task ran: a product
// that had never been installed loses its folder, support folder, state and recorded files; an
// installed one keeps its installation, loses the update's download folder and gets its records
// back in line with the build that is installed. Runs on the short-tasks sub-system and cannot be
// aborted once started; its events are raised on that thread (subscribe before the push). A
// folder is deleted only when it lies strictly below the folder it was derived from.
class RollbackGameSyncTask : public tolvan::scheduling::ClientTask {
public:
    Poco::BasicEvent<const RollbackGame, Poco::FastMutex> gameRemovedEvent;
    Poco::BasicEvent<const tolvan::fundamentals::ProductId, Poco::FastMutex> gamePreservedEvent;
    // Raised instead of the two above when the rollback failed, so that the job waiting for the
    // rollback can still end.
    Poco::BasicEvent<const tolvan::fundamentals::ProductId, Poco::FastMutex> rollbackFailedEvent;

    RollbackGameSyncTask(tolvan::fundamentals::ProductId productId, std::string installationPath);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~RollbackGameSyncTask() override;
    void doWorkImpl() override;

private:
    // Deletes the folder with everything in it when it lies strictly below `prefix`, never
    // following a link; failures are logged only.
    void deleteDownloadsDirectory(const std::string& path, const std::string& prefix);
    void fullyRemoveProduct(const tolvan::product_management::ProductLock& lock, const std::string& gameName);
    void deselectUpdateOnProduct(tolvan::product_management::InstalledProduct& product);

    tolvan::fundamentals::ProductId m_productId;
    std::string m_installationPath;
};

}  // namespace TolvanClient
