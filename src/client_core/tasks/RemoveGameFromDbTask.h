#pragma once

#include "fundamentals/ProductId.h"
#include "product_management/GameFileWriters.h"
#include "scheduling/ClientTask.h"

#include <Poco/BasicEvent.h>
#include <Poco/Mutex.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace tolvan::product_management {
class ProductLock;
}

namespace TolvanClient {

// A product the database has forgotten: the DLCs its installed record carried (none when it was
// no longer installed) and its stored title (its id when none was stored). A plain value.
struct ProductUninstallationResult {
    ProductUninstallationResult(tolvan::fundamentals::ProductId productId,
                                std::set<tolvan::fundamentals::ProductId> dlcs, std::string title, bool success);

    tolvan::fundamentals::ProductId productId;
    std::set<tolvan::fundamentals::ProductId> dlcs;
    std::string title;
    bool success;
};

// Forgets a product after its uninstallation: its state, modification target, installed record,
// installed files and the user's play tasks go, its stored settings lose their selected build and
// update automatically again, and its cached mini-manifest is dropped. Runs on the uninstaller
// sub-system and always runs to its end. A failure is logged and ends the work without the event;
// the rows deleted before it stay deleted.
class RemoveGameFromDbTask : public tolvan::scheduling::ClientTask {
public:
    // Raised once at the end on the sub-system's thread, the task as sender.
    Poco::BasicEvent<const ProductUninstallationResult, Poco::FastMutex> uninstalledEvent;

    RemoveGameFromDbTask(tolvan::fundamentals::ProductId productId, std::uint64_t userId);
    // The game's hold in the record of who changes a game's files, kept until the rows are gone (or
    // the task is dropped unrun): no install, update or launch of it begins in between.
    void holdGameFiles(std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

protected:
    ~RemoveGameFromDbTask() override;
    void doWorkImpl() override;

private:
    // Steps under the product lock; the DLCs of the installed record go into `dlcs`.
    void removeRows(const tolvan::product_management::ProductLock& lock,
                    std::set<tolvan::fundamentals::ProductId>& dlcs);

    tolvan::fundamentals::ProductId m_productId;
    std::uint64_t m_userId;
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> m_files;
};

}  // namespace TolvanClient
