/*
 * Stores the outcome of a finished installation through a single database session, so that the
 * product, its files and its state are recorded together. The write lock is taken before the first
 * write and the database is released after the last. The caller's state object is changed on the
 * way and then written, so it carries the new states afterwards too.
 */
#include "client_core/tasks/internals/InstallationRecord.h"

#include "client_core/tasks/internals/TaskSteps.h"
#include "content_system/InstalledFilesStore.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/PlayTask.h"

#include <chrono>

namespace tolvan::task::internals {

using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_storage::tolvan_db::TolvanDb;

void recordInstallation(const InstallationRecord& record, product_modification::ProductState& state,
                        const product_management::ProductLock& lock)
{
    TolvanDb db("InstallProductTask -- successfully installed.");
    auto& session = db.session();
    // Must come before the first write, so that no other writer gets in between the steps below.
    session.lockWrite();
    storeProductTitle(session, record.productId, record.miniManifest.name);
    for (const sql_fundamentals::PlayTask& playTask : offline_products::convertMiniManifestToPlayTasks(
             record.miniManifest, fundamentals::GameReleaseKey(record.productId))) {
        session << playTask;
    }
    // Cut to whole seconds and used by both branches below.
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    auto& installedProducts = product_management::InstalledProducts::Instance();
    // An existing entry is updated in place: what is not assigned here stays as it was, and the
    // target's installation path is used only for a fresh entry.
    if (auto product = installedProducts.tryProduct(record.productId)) {
        product->buildIdentification = record.target.buildIdentification;
        // Narrowed to one byte, which holds generations 0 to 255.
        product->setGeneration(static_cast<unsigned char>(record.generation));
        product->settings = record.settings;
        product->configuration = record.configuration;
        product->setInstallationDate(now);
        installedProducts.store(*product, lock, session);
    } else {
        const product_management::InstalledProduct fresh(
            record.target.buildIdentification, static_cast<unsigned char>(record.generation),
            record.target.installationPath, record.settings, record.configuration, now);
        installedProducts.store(fresh, lock, session);
    }
    content_system::serializeInstalledFiles(record.installedFiles, db);
    // Both states are set before the object is written, so a single write stores them together.
    state.setInstallationState(record.updatesDisabled ? ProductInstallationState::InstalledUpdatedOutsideClient
                                                      : ProductInstallationState::Installed);
    state.setOperationState(ProductOperationState::Nothing);
    session << state;
    // Reached only when every step above succeeded; an exception leaves the function before this
    // call.
    db.release();
}

}  // namespace tolvan::task::internals
