#pragma once

#include "fundamentals/AbortSignal.h"
#include "fundamentals/PauseSignal.h"
#include "fundamentals/ProductId.h"
#include "product_management/GameFileWriters.h"
#include "product_management/ProductOperationResult.h"
#include "scheduling/ClientTask.h"

#include <QObject>

#include <memory>
#include <string>

namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::product_management {
class CloudSavesConfiguration;
class InstalledProduct;
}  // namespace tolvan::product_management
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}
namespace tolvan::website_data {
class ProductAuthorization;
}

namespace tolvan::product_management {
class ProductLock;
}  // namespace tolvan::product_management

namespace TolvanClient {

// Removes one product from the disk on the uninstaller sub-system. Marks it as being uninstalled,
// refuses while a process runs from its folder, synchronises its cloud saves a last time (waiting
// for the user after a conflict or a full quota) and then deletes its files. Its database rows
// stay: the removal task forgets it afterwards. Reports through its two signals, emitted on the
// sub-system's thread (connect them directly before the push); `abort` and `unpause` may be
// called from any thread.
class UninstallProductTask : public QObject, public tolvan::scheduling::ClientTask {
    Q_OBJECT
public:
    UninstallProductTask(tolvan::fundamentals::ProductId productId,
                         tolvan::cloud_storage::CloudSavesSynchronizer& synchronizer, bool removeSaves,
                         tolvan::http::AuthenticatedRequestSender& requestSender,
                         std::unique_ptr<tolvan::service_message_interchange::ClientServiceInterface> clientService);

    tolvan::fundamentals::ProductId productId() const override;
    std::string idString() const override;
    tolvan::scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    tolvan::scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(tolvan::fundamentals::AbortReason reason) override;

    // True when the uninstallation must not go on.
    bool syncCloudStorage(const tolvan::website_data::ProductAuthorization& authorization,
                          const tolvan::product_management::CloudSavesConfiguration& configuration,
                          const tolvan::product_management::InstalledProduct& installed, bool cloudEnabled);
    // Whether the task waits for the user's decision after a full cloud storage quota.
    bool isPaused() const;

    // The game's hold in the record of who changes its files, taken when the uninstall was decided
    // (before the push): from then on no other change and no launch of the game begins. Without
    // one the task claims the game itself before the files go.
    void holdGameFiles(std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files);
    // The hold, for the removal from the library that follows the uninstall (from the handlers of
    // the two signals, on the task's thread): the game stays held until its rows are gone.
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> releaseGameFiles();

    // After a success: "its folder '<folder>' was left on the disk: <why>" when the folder the
    // record named was not proven the one the client installed, so nothing of it was removed;
    // else empty. Read on the task's thread, in the success's handler.
    const std::string& leftFolder() const { return m_leftFolder; }

signals:
    void gameUninstallSuccess(const tolvan::fundamentals::ProductId& productId);
    void gameUninstallFailure(const tolvan::fundamentals::ProductId& productId,
                              tolvan::product_management::ProductOperationResult result);

public slots:
    void unpause();

protected:
    ~UninstallProductTask() override;
    void doWorkImpl() override;

private:
    // Steps before the product lock; false when a failure was already reported or the task ends.
    bool prepare(std::string& workingFolder);
    // Tells the page the product is not installed (a request it may not make).
    void refuseNotInstalled() const;
    void uninstallLocked(const std::string& workingFolder);
    // The product's lock once its holder (a check of the product, the end of an install or update
    // the uninstall cancelled) lets it go; empty, with the failure reported, when the task is
    // aborted first.
    std::unique_ptr<tolvan::product_management::ProductLock> lockWhenFree();
    tolvan::product_management::ProductOperationResult resultOfAbort() const;

    tolvan::fundamentals::ProductId m_productId;
    bool m_removeSaves;
    tolvan::fundamentals::AbortSignal m_abortSignal;
    tolvan::fundamentals::PauseSignal m_pauseSignal;
    tolvan::cloud_storage::CloudSavesSynchronizer& m_synchronizer;
    tolvan::http::AuthenticatedRequestSender& m_requestSender;
    std::unique_ptr<tolvan::service_message_interchange::ClientServiceInterface> m_clientService;
    std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> m_files;
    std::string m_leftFolder;
};

}  // namespace TolvanClient
