#include "client_core/tasks/RollbackGameSyncTask.h"

#include "client_core/tasks/internals/GameFileClaims.h"
#include "content_system/ContentPaths.h"
#include "content_system/InstalledFilesStore.h"
#include "file_system/PathFunctions.h"
#include "file_system/TreeRemoval.h"
#include "fundamentals/Optional.h"
#include "preferences/Preferences.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductSettings.h"
#include "product_modification/GameFolderOwnership.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"

namespace TolvanClient {

using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

RollbackGameSyncTask::RollbackGameSyncTask(tolvan::fundamentals::ProductId productId, std::string installationPath,
                                           tolvan::product_management::GameFileWriter writer)
    : m_productId(std::move(productId)), m_installationPath(std::move(installationPath)), m_writer(writer)
{
}

RollbackGameSyncTask::~RollbackGameSyncTask() = default;

tolvan::fundamentals::ProductId RollbackGameSyncTask::productId() const
{
    return m_productId;
}

std::string RollbackGameSyncTask::idString() const
{
    return "RollbackGameSyncTask";
}

tolvan::scheduling::AnonymousModeReaction RollbackGameSyncTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId RollbackGameSyncTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::shortTasks;
}

bool RollbackGameSyncTask::isPeriodicallyScheduled() const
{
    return false;
}

void RollbackGameSyncTask::onAuthLost() {}

void RollbackGameSyncTask::abort(tolvan::fundamentals::AbortReason reason)
{
    m_abortSignal.signal(reason);
}

void RollbackGameSyncTask::doWorkImpl()
{
    bool failed = true;
    try {
        // No process is waited for: what goes is the cut-short work's own (a folder that is no game
        // yet, an update's downloads) and the record's selection.
        const auto files = tolvan::task::internals::claimGameFiles(m_productId, std::string(), m_writer, m_abortSignal);
        if (files.end != tolvan::task::internals::GameFilesEnd::Had) {
            Logger::Info("RollbackGameSyncTask for product {} ends without writing: {}.", m_productId.str(),
                         files.end == tolvan::task::internals::GameFilesEnd::Uninstalling ? "its uninstall holds it"
                                                                                          : "the client stops");
            rollbackFailedEvent.notify(this, m_productId);
            return;
        }
        const auto lock =
            tolvan::product_management::ProductLocker::Instance().lock(m_productId, "RollbackGameSyncTask");
        tolvan::product_modification::ProductState state(m_productId);
        tolvan::sql_fundamentals::Product product(m_productId, tolvan::fundamentals::nullOpt,
                                                  tolvan::fundamentals::nullOpt);
        bool stored = false;
        {
            TolvanDb db("RollbackGameSyncTask::doWorkImpl retrieve state");
            stored = tolvan::sql_fundamentals::retrieveIfStored(db.session(), state);
            if (stored) {
                db.session() >> product;
            }
            db.release();
        }
        if (!stored || tolvan::product_modification::isUninstalling(state.operationState())) {
            // Read again under the lock: the game went, or its uninstall marked it, since the job
            // was cut short; what is left of it is the uninstall's.
            Logger::Info("RollbackGameSyncTask for product {} ends without writing: the game is {}.", m_productId.str(),
                         stored ? "marked for its uninstall" : "no longer stored");
            rollbackFailedEvent.notify(this, m_productId);
            return;
        }
        const std::string gameName = product.name().valueOr(m_productId.str());
        if (state.installationState() == tolvan::product_modification::ProductInstallationState::None) {
            // The folder of an install cut short goes only once it is proven the one that install
            // made: a folder of the user's at its path, a copy or a link stays, and is told.
            std::string left;
            if (!m_installationPath.empty()) {
                const auto removal = tolvan::product_modification::removeOwnGameFolder(
                    m_productId, m_installationPath,
                    tolvan::content_system::supportPrefix(tolvan::preferences::Preferences::Instance().supportPath(),
                                                          m_productId),
                    tolvan::product_modification::GameFolderExtent::Whole);
                if (removal.leftOnTheDisk()) {
                    left = tolvan::product_modification::leftGameFolderText(m_installationPath, removal);
                }
            }
            fullyRemoveProduct(lock, gameName, left);
        } else {
            const std::string downloads = tolvan::content_system::updateDownloadPathForProduct(
                m_installationPath, m_productId, tolvan::preferences::Preferences::Instance().temporaryUpdatePath());
            deleteDownloadsDirectory(downloads, tolvan::file_system::parentDirectoryFromPath(downloads));
            auto installed = tolvan::product_management::InstalledProducts::Instance().product(m_productId);
            deselectUpdateOnProduct(installed);
            state.setOperationState(tolvan::product_modification::ProductOperationState::Nothing);
            {
                TolvanDb db("RollbackGameSyncTask::doWorkImp reset state");
                db.session() << state;
                tolvan::product_management::InstalledProducts::Instance().store(installed, lock, db.session());
                db.release();
            }
            gamePreservedEvent.notify(this, m_productId);
        }
        failed = false;
    } catch (const tolvan::product_management::ProductNotFoundError&) {
        Logger::Error("RollbackGameSyncTask failed to find product {}.", m_productId.str());
    } catch (const tolvan::product_management::ProductLockError& error) {
        Logger::Error("RollbackGameSyncTask failed locking product {} changes in database: {}.", m_productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("RollbackGameSyncTask failed persisting product {} changes in database: {}.", m_productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
    if (failed) {
        rollbackFailedEvent.notify(this, m_productId);
    }
}

void RollbackGameSyncTask::deleteDownloadsDirectory(const std::string& path, const std::string& prefix)
{
    if (path.empty()) {
        return;
    }
    if (tolvan::file_system::removeTreeBelowRoot(prefix, path)) {
        Logger::Info("Removed product {} download directory: '{}'.", m_productId.str(), path);
    } else {
        Logger::Warning("Could not remove downloads path: '{}'.", path);
    }
}

void RollbackGameSyncTask::fullyRemoveProduct(const tolvan::product_management::ProductLock&,
                                              const std::string& gameName, const std::string& leftFolder)
{
    const std::string supportRoot = tolvan::preferences::Preferences::Instance().supportPath();
    const std::string support = tolvan::content_system::supportPrefix(supportRoot, m_productId);
    if (!tolvan::file_system::removeTreeBelowRoot(supportRoot, support)) {
        Logger::Warning("Could not remove support path: '{}'.", support);
    }
    {
        TolvanDb db("RollbackGameSyncTask::fullyRemoveProduct delete state");
        db.session().lockWrite();
        tolvan::sql_fundamentals::deleteEntry(db.session(), tolvan::product_modification::ProductState(m_productId));
        tolvan::content_system::deleteProductContents(db.session(), m_productId);
        db.release();
    }
    gameRemovedEvent.notify(this, RollbackGame{m_productId, gameName, leftFolder});
}

void RollbackGameSyncTask::deselectUpdateOnProduct(tolvan::product_management::InstalledProduct& product)
{
    auto& settings = product.settings;
    const auto& installed = product.buildIdentification;
    if (!tolvan::product_management::isAutoUpdateEnabled(
            settings.autoUpdateEnabled, tolvan::preferences::Preferences::Instance().featureAutoUpdateGames()) &&
        installed.buildId) {
        Logger::Info("RollbackGameSyncTask changing product {} version from {} to {}.", m_productId.str(),
                     settings.selectedBuildId.valueOr(0), *installed.buildId);
        settings.selectedBuildId = static_cast<std::uint64_t>(*installed.buildId);
    }
    const bool same = (!settings.selectedBranch && !installed.branch) ||
                      (settings.selectedBranch && installed.branch && *settings.selectedBranch == *installed.branch);
    if (!same) {
        Logger::Info("RollbackGameSyncTask changing product {} branch from '{}' to '{}'.", m_productId.str(),
                     settings.selectedBranch.valueOr("(none)"), installed.branch.valueOr("(none)"));
        settings.selectedBranch = installed.branch;
    }
}

}  // namespace TolvanClient
