#pragma once

#include "content_system/ProgressUpdate.h"
#include "content_system/RetrievedContents.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "product_management/InstalledProduct.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductOperationResultWithParam.h"
#include "product_modification/ProductOperationState.h"
#include "scheduling/ClientTask.h"
#include "website_data/ProductAuthorization.h"

#include <QObject>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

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
class AvailableProductLanguages;
class ProductContents;
class RepositoryManifest;
}  // namespace tolvan::content_system
namespace tolvan::product_management {
class ProductLock;
}
namespace tolvan::product_modification {
class ProductState;
}

namespace tolvan::task {

// What an update to `target` does to the installed build: another language, another set of DLCs,
// a repair or an update, in that order of precedence.
product_modification::ProductOperationState
kindOfOperation(const product_management::ProductBuildIdentification& installed,
                const product_management::ProductBuildIdentification& target, bool verify);

// The files of `contents` found in the installation (hashed again when `rehash` is set).
content_system::ProductContents scanInstalledFiles(const content_system::ProductContents& contents,
                                                   const std::string& installationPath, const std::string& supportPath,
                                                   bool rehash, const fundamentals::PauseSignal& pause,
                                                   const fundamentals::AbortSignal& abort);
// Adds to `contents` every global dependency it lacks and gives those that were added.
content_system::ProductContents addGlobalDependencies(content_system::ProductContents& contents);

// Moves an installed product to a target build, or verifies and repairs the installed build, on
// the installer sub-system. Holds the product lock while files and records change, synchronises
// cloud saves after a repair once the lock is released, and ends every run that gets past its
// start with exactly one updateFinishedEvent. Signals are emitted on the sub-system's thread
// (connect them directly before the push); `abort` may be called from any thread.
class UpdateProductTask : public QObject, public scheduling::ClientTask {
    Q_OBJECT
public:
    UpdateProductTask(const product_management::InstalledProduct& installed,
                      const product_management::ProductBuildIdentification& target,
                      http::AuthenticatedRequestSender& requestSender, const fundamentals::PauseSignal& pauseSignal,
                      bool verify, cloud_storage::CloudSavesSynchronizer& synchronizer, unsigned long long userId,
                      unsigned short cloudSynchronisation);

    fundamentals::ProductId productId() const override;
    std::string idString() const override;
    scheduling::AnonymousModeReaction reactionToAnonymousMode() const override;
    scheduling::SubSystemId subSystemId() const override;
    bool isPeriodicallyScheduled() const override;
    void onAuthLost() override;
    void abort(fundamentals::AbortReason reason) override;

signals:
    void updateFinishedEvent(const tolvan::product_modification::ProductOperationState& operation,
                             const tolvan::product_management::ProductOperationResultWithParam& result,
                             const unsigned long long& fileCount);
    void progressEvent(const tolvan::content_system::ProgressUpdate& update);
    // What holds the game's folder while the update waits for it ("a process has its working folder
    // in …: bash, pid 12"); an empty text once the update has the files.
    void holderEvent(const std::string& holder);
    void downloadSizesCalculationEvent(const std::uint64_t& uncompressedSize, const std::uint64_t& downloadSize,
                                       const std::uint64_t& patchSize);
    void selectedDlcs(const std::set<tolvan::fundamentals::ProductId>& dlcs);

protected:
    ~UpdateProductTask() override;
    void doWorkImpl() override;

private:
    // What the locked steps hand on to the end of the run.
    struct Outcome {
        product_modification::ProductOperationState finalOperation{};
        unsigned long long fileCount = 0;
        std::string installedText;
        unsigned installedGeneration = 0;
        unsigned expectedGeneration = 0;
    };

    // Steps 4 to 26 under the product lock; false when an abort check found the signal raised.
    bool updateLocked(product_modification::ProductOperationState kind, product_modification::ProductState& state,
                      content_system::RepositoryManifest& manifest, const product_management::ProductLock& lock,
                      Outcome& outcome);
    content_system::ProductContents installedContents(const content_system::ProductContents& expected);
    content_system::RepositoryManifest repositoryManifest();
    void makeDownloadDirectory();
    // Why the game the task was made for is no longer there to write to, read again (with its
    // state into `state`) once the task holds the game's files and lock: an empty text for its
    // uninstall, a reason for a record that names another folder; nothing when it is there.
    fundamentals::Optional<std::string> gameGone(product_modification::ProductState& state) const;
    // Ends without writing, announcing no failure.
    void finishWithoutWriting(const std::string& reason);
    void finishDueToAbort();
    content_system::ProductContents expectedContents();
    void storeModificationTarget(const content_system::AvailableProductLanguages& languages,
                                 const std::unordered_map<fundamentals::ProductId, std::string>& names);
    content_system::RetrievedContents downloadUpdate(const content_system::ProductContents& installed);
    // The folder the game is in once the update is done (moved to the manifest's name or not).
    std::string updateProduct(const content_system::ProductContents& installed,
                              const content_system::RetrievedContents& retrieved,
                              const content_system::RepositoryManifest& manifest);
    void storeState(const product_modification::ProductState& state, const std::string& sessionName);
    void emitProgress(scheduling::ProductOperationPhase phase, float first, float second, float third);
    std::string downloadFolder() const;
    std::string supportFolder() const;

    product_management::InstalledProduct m_installed;
    product_management::ProductModificationTarget m_target;
    http::AuthenticatedRequestSender& m_requestSender;
    const fundamentals::PauseSignal& m_pauseSignal;
    fundamentals::AbortSignal m_abortSignal;
    bool m_verify;
    cloud_storage::CloudSavesSynchronizer& m_synchronizer;
    unsigned long long m_userId;
    unsigned short m_cloudSynchronisation;
    website_data::ProductAuthorization m_authorization;
    product_management::ProductConfiguration m_configuration;
    bool m_updatesDisabled = false;
};

}  // namespace tolvan::task
