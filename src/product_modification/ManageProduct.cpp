/*
 * Runs one install, update or uninstall by handing the work to a ProductContentsInstaller that
 * lives only for that call, then finishes what needs the files in their final place. For install
 * and update the order is fixed: connect the progress, let the installer work, destroy it,
 * announce the Finalizing phase, then remove the old overlay and release the quarantine. An
 * exception from the installer skips these last steps, so nothing is released for an operation
 * that failed. Uninstall has no such finish and passes the installer's verdict on the folder
 * straight back.
 */
#include "product_modification/ManageProduct.h"

#include "content_system/ContentPaths.h"
#include "content_system/ProductContents.h"
#include "content_system/RepositoryManifest.h"
#include "content_system/RetrievedContents.h"
#include "content_system_base/ProductContentFile.h"
#include "file_system/FileAttributes.h"
#include "fundamentals/ProductId.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductContentsInstaller.h"
#include "product_modification/QuarantineRelease.h"
#include "product_modification/internals/ProductPaths.h"
#include "service_library/Logger.h"

#include <Poco/Path.h>

namespace tolvan::product_modification {

using service_library::Logger;

namespace {

// Chains signal to signal: what the installer emits, the manager emits again. Qt drops the
// connection when the installer is destroyed, so nothing has to be disconnected.
void forwardInstallerProgress(ProductContentsInstaller& installer, ManageProduct& manager)
{
    // A direct connection runs the receiver inside the emit, on the emitting thread, so progress
    // needs no running event loop and arrives in the order of the work.
    QObject::connect(&installer, &ProductContentsInstaller::progressEvent, &manager, &ManageProduct::progressEvent,
                     Qt::DirectConnection);
}

}  // namespace

ManageProduct::ManageProduct() : QObject(nullptr) {}

void ManageProduct::install(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                            const Poco::Path& supportPath, const Poco::Path& extrasPath,
                            const Poco::Path& dependenciesPath, bool,
                            const content_system::RetrievedContents& retrieved, bool,
                            const fundamentals::PauseSignal& pause,
                            service_message_interchange::ClientServiceInterface& clientService)
{
    const std::string installation = internals::pathText(installationPath);
    const std::string extras = internals::pathText(extrasPath);
    Logger::Info("Processing installation request for product ID: {}, install path '{}', extra path '{}'.",
                 retrieved.targetContents.productId().str(), installation, extras);
    {
        // The block ends the installer's life before Finalizing is announced, so whatever it holds
        // is let go before the overlay and quarantine steps touch the same folder.
        ProductContentsInstaller installer;
        forwardInstallerProgress(installer, *this);
        installer.install(downloadRoot, installationPath, supportPath, extrasPath, dependenciesPath, retrieved, false,
                          pause, false, clientService);
    }
    emit progressEvent({scheduling::ProductOperationPhase::Finalizing, 0, 0, 0});
    // An empty installation path means there is no game folder to finish; the extras below are
    // still handled on their own.
    if (!installation.empty()) {
        product_management::removeOldOverlay(installation);
        releaseQuarantineAtPath(installation);
    }
    if (!extras.empty()) {
        // Only destinations are asked of these folders, never download sources, so the download
        // root stays empty.
        const internals::PlacementFolders folders{{}, installation, internals::pathText(supportPath), extras};
        const auto& target = retrieved.targetContents;
        for (auto group = target.begin(); group != target.end(); ++group) {
            for (const auto& file : *group) {
                // The cast yields null for other kinds of file and for an empty entry alike, so
                // both are passed over without a separate check. Extras are released one by one at
                // their installed paths, where the game folder is released by its own path.
                if (dynamic_cast<const content_system_base::ExtraFile*>(file.get()) != nullptr) {
                    releaseQuarantineAtPath(internals::installedDestination(folders, group.productId(), *file, false));
                }
            }
        }
    }
}

std::string ManageProduct::update(const Poco::Path& downloadRoot, const Poco::Path& installationPath,
                                  const Poco::Path& supportPath, const Poco::Path& extrasPath,
                                  const Poco::Path& dependenciesPath, bool,
                                  const content_system::RetrievedContents& retrieved,
                                  const content_system::ProductContents& installed,
                                  const fundamentals::PauseSignal& pause,
                                  service_message_interchange::ClientServiceInterface& clientService, bool, bool repair,
                                  const content_system::RepositoryManifest& manifest)
{
    const std::string installation = internals::pathText(installationPath);
    Logger::Info("Processing update request for product ID: {}, target path {}",
                 retrieved.targetContents.productId().str(), installation);
    // Declared outside the block because the path is needed after the installer is gone. It can
    // differ from installationPath, so the steps below and the caller must use this value and not
    // the argument.
    std::string gameFolder;
    {
        ProductContentsInstaller installer;
        forwardInstallerProgress(installer, *this);
        // The folder the game is in now, as the move decided it: that folder is released.
        gameFolder = installer.update(downloadRoot, installationPath, supportPath, extrasPath, dependenciesPath,
                                      retrieved, installed, pause, false, false, repair, clientService, manifest);
    }
    emit progressEvent({scheduling::ProductOperationPhase::Finalizing, 0, 0, 0});
    product_management::removeOldOverlay(gameFolder);
    releaseQuarantineAtPath(gameFolder);
    return gameFolder;
}

// No progress is forwarded here. The caller has to look at the returned kind: a normal return does
// not mean the folder is gone, as it may have been left or only partly removed.
GameFolderRemoval ManageProduct::uninstall(const fundamentals::ProductId& productId, const Poco::Path& installationPath,
                                           const fundamentals::Optional<Poco::Path>& downloadPath,
                                           const Poco::Path& supportPath, bool unused)
{
    Logger::Info("Processing uninstaller request for product {}", productId.str());
    ProductContentsInstaller installer;
    return installer.uninstall(productId, installationPath, downloadPath, supportPath, unused);
}

}  // namespace tolvan::product_modification
