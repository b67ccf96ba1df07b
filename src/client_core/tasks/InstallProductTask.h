#pragma once

#include "content_system/ProgressUpdate.h"
#include "content_system/RetrievedContents.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductState.h"
#include "scheduling/ClientTask.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <utility>

namespace tolvan::fundamentals {
class PauseSignal;
}
namespace tolvan::http {
class AuthenticatedRequestSender;
}
namespace tolvan::cloud_storage {
class CloudSavesSynchronizer;
}
namespace tolvan::content_system {
class RepositoryManifest;
}
namespace tolvan::product_management {
class ProductLock;
}
namespace tolvan::website_data {
class ProductAuthorization;
}
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}

namespace tolvan::task {

// One installation of a product on the installer sub-system: takes the product lock, prepares the
// folder the install job chose, downloads and places the build, records the installed product,
// its files, play tasks and state, and runs the first cloud-save synchronisation after the lock is
// released. Reports through its three signals, emitted on the sub-system's thread (connect them
// directly before the task is pushed), and ends every run with exactly one installFinishedEvent,
// aborts and failures included. `abort` may be called from any thread.
class InstallProductTask : public QObject, public scheduling::ClientTask {
    Q_OBJECT
public:
    // How long the task waits for a product lock that someone else holds before it fails.
    static constexpr std::chrono::milliseconds installLockWait{5000};

    InstallProductTask(fundamentals::ProductId productId, bool desktopShortcut,
                       http::AuthenticatedRequestSender& requestSender, const fundamentals::PauseSignal& pauseSignal,
                       cloud_storage::CloudSavesSynchronizer& synchronizer, std::uint64_t userId,
                       std::uint16_t cloudSynchronisation);

    fundamentals::ProductId productId() const override;
    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;

signals:
    void installFinishedEvent(const tolvan::product_management::ProductOperationResultWithParam& result);
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
    void downloadSizesCalculationEvent(const std::uint64_t& uncompressedSize, const std::uint64_t& downloadSize,
                                       const std::uint64_t& patchSize);

protected:
    ~InstallProductTask() override;
    void doWorkImpl() override;

private:
    // Steps from the state store to the recorded installation, under the product lock; false when
    // an abort check found the abort signal raised.
    bool installLocked(const product_management::ProductModificationTarget& target,
                       product_modification::ProductState& state, const product_management::ProductLock& lock,
                       website_data::ProductAuthorization& authorization, unsigned& generation);
    void removeMadeFolderIfEmpty();
    // The game's support folder, which keeps the record of its folder's mark.
    std::string supportFolderOfTheGame() const;
    void prepareInstallationFolder(const std::string& path,
                                   service_message_interchange::ClientServiceInterface& clientService);
    void afterInstallation(const website_data::ProductAuthorization& authorization);
    content_system::RetrievedContents download(const product_management::ProductModificationTarget& target);
    content_system::RepositoryManifest repositoryManifest();
    void install(const product_management::ProductModificationTarget& target,
                 const content_system::RetrievedContents& contents,
                 service_message_interchange::ClientServiceInterface& clientService);
    // The install's request as its set-up stored it (the target and the state), read again by a
    // task that gets the files; empty when it is gone or its game is marked for its uninstall.
    fundamentals::Optional<std::pair<product_management::ProductModificationTarget, product_modification::ProductState>>
    storedRequest() const;
    // Ends without writing, as the game's uninstall's doing (no failure is announced).
    void finishForTheUninstall();
    void finishDueToAbort();
    void emitProgress(scheduling::ProductOperationPhase phase, float percent);

    fundamentals::ProductId m_productId;
    bool m_desktopShortcut;
    http::AuthenticatedRequestSender& m_requestSender;
    const fundamentals::PauseSignal& m_pauseSignal;
    fundamentals::AbortSignal m_abortSignal;
    cloud_storage::CloudSavesSynchronizer& m_synchronizer;
    std::uint64_t m_userId;
    std::uint16_t m_cloudSynchronisation;
    // The game folder this task made (it did not exist before): a failed install removes it again
    // while it is empty.
    std::string m_madeFolder;
};

}  // namespace tolvan::task
