#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/GameFileWriters.h"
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
    // "its folder '<folder>' was left on the disk: <why>" when the folder was not proven the one
    // the install made (nothing of it was removed); else empty.
    std::string leftFolder;
};

// Cleans up after an installation or update whose job was deleted while its task ran: a product
// that had never been installed loses its folder, support folder, state and recorded files; an
// installed one keeps its installation, loses the update's download folder and gets its records
// back in line with the build that is installed. Runs on the short-tasks sub-system; its events are
// raised on that thread (subscribe before the push). The game's folder goes only once it is proven
// the one the install made (see GameFolderOwnership.h; else it stays, told with the removal), and
// a download folder only when it lies strictly below the folder it was derived from.
//
// It takes the game as every task that changes its files does: the files first (as the writer of
// the job it cleans up after), then the product's lock, then it reads the game's state again. A
// game whose uninstall holds the files, or that is marked for its uninstall or gone by then, is the
// uninstall's: nothing is written (the mark stays for a later start to carry the uninstall out),
// and the job ends through `rollbackFailedEvent` with nothing told. Only a stop ends its wait for
// the files.
class RollbackGameSyncTask : public tolvan::scheduling::ClientTask {
public:
    Poco::BasicEvent<const RollbackGame, Poco::FastMutex> gameRemovedEvent;
    Poco::BasicEvent<const tolvan::fundamentals::ProductId, Poco::FastMutex> gamePreservedEvent;
    // Raised instead of the two above when nothing was rolled back (it failed, or the game's
    // uninstall took the game), so that the job waiting for the rollback can still end.
    Poco::BasicEvent<const tolvan::fundamentals::ProductId, Poco::FastMutex> rollbackFailedEvent;

    // `writer`: the work of the job whose clean-up this is (an install's or an update's).
    RollbackGameSyncTask(tolvan::fundamentals::ProductId productId, std::string installationPath,
                         tolvan::product_management::GameFileWriter writer);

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
    void fullyRemoveProduct(const tolvan::product_management::ProductLock& lock, const std::string& gameName,
                            const std::string& leftFolder);
    void deselectUpdateOnProduct(tolvan::product_management::InstalledProduct& product);

    tolvan::fundamentals::ProductId m_productId;
    std::string m_installationPath;
    tolvan::product_management::GameFileWriter m_writer;
    tolvan::fundamentals::AbortSignal m_abortSignal;
};

}  // namespace TolvanClient
