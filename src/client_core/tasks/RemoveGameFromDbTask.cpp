#include "client_core/tasks/RemoveGameFromDbTask.h"

#include "content_system/InstalledFilesStore.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/UserPlayTasks.h"

#include <chrono>
#include <optional>

namespace TolvanClient {

using tolvan::product_storage::tolvan_db::TolvanDb;
using tolvan::service_library::Logger;

ProductUninstallationResult::ProductUninstallationResult(tolvan::fundamentals::ProductId productId,
                                                         std::set<tolvan::fundamentals::ProductId> dlcs,
                                                         std::string title, bool success)
    : productId(std::move(productId)), dlcs(std::move(dlcs)), title(std::move(title)), success(success)
{
}

RemoveGameFromDbTask::RemoveGameFromDbTask(tolvan::fundamentals::ProductId productId, std::uint64_t userId)
    : m_productId(std::move(productId)), m_userId(userId)
{
}

RemoveGameFromDbTask::~RemoveGameFromDbTask() = default;

void RemoveGameFromDbTask::holdGameFiles(std::unique_ptr<tolvan::product_management::GameFileWriters::Claim> files)
{
    m_files = std::move(files);
}

tolvan::fundamentals::ProductId RemoveGameFromDbTask::productId() const
{
    return m_productId;
}

std::string RemoveGameFromDbTask::idString() const
{
    return "RemoveGameFromDbTask";
}

tolvan::scheduling::AnonymousModeReaction RemoveGameFromDbTask::reactionToAnonymousMode() const
{
    return tolvan::scheduling::AnonymousModeReaction::Continue;
}

tolvan::scheduling::SubSystemId RemoveGameFromDbTask::subSystemId() const
{
    return tolvan::scheduling::SubSystemId::uninstaller;
}

bool RemoveGameFromDbTask::isPeriodicallyScheduled() const
{
    return false;
}

void RemoveGameFromDbTask::onAuthLost() {}

void RemoveGameFromDbTask::abort(tolvan::fundamentals::AbortReason) {}

void RemoveGameFromDbTask::doWorkImpl()
{
    const auto failed = [this](const std::exception& error) {
        Logger::Error("Failed to remove the product '{}' from the database. {}", m_productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    };
    std::optional<ProductUninstallationResult> removed;
    try {
        std::string title;
        {
            TolvanDb db("RemoveGameFromDbTask -- Look-up game name");
            title = tolvan::sql_fundamentals::lookUpGameName(m_productId, db.session());
            db.release();
        }
        const auto lock = tolvan::product_management::ProductLocker::Instance().lock(
            m_productId, "RemoveGameFromDbTask", std::chrono::milliseconds(5000));
        std::set<tolvan::fundamentals::ProductId> dlcs;
        removeRows(lock, dlcs);
        tolvan::offline_products::MiniManifestContents::removeFromCache(m_productId);
        Logger::Info("The product '{}' was removed from the database.", m_productId.str());
        removed.emplace(m_productId, std::move(dlcs), title, true);
    } catch (const std::exception& error) {
        failed(error);
    }
    // The game is free (its lock and its files' hold let go) before anyone hears it is gone: what
    // the news starts at once (an install, a launch, a command) finds nothing that still holds it.
    m_files.reset();
    if (!removed) {
        return;
    }
    try {
        uninstalledEvent.notify(this, *removed);
    } catch (const std::exception& error) {
        failed(error);
    }
}

void RemoveGameFromDbTask::removeRows(const tolvan::product_management::ProductLock& lock,
                                      std::set<tolvan::fundamentals::ProductId>& dlcs)
{
    namespace pm = tolvan::product_management;
    namespace sql = tolvan::sql_fundamentals;
    TolvanDb db("RemoveGameFromDbTask::doWorkImpl remove rows");
    auto& session = db.session();
    try {
        session.lockWrite();
        const tolvan::product_modification::ProductState state(m_productId);
        if (sql::hasEntry(session, state)) {
            sql::deleteEntry(session, state);
        }
        const pm::ProductModificationTarget target(m_productId);
        if (sql::hasEntry(session, target)) {
            sql::deleteEntry(session, target);
        }
        auto& installedProducts = pm::InstalledProducts::Instance();
        if (auto installed = installedProducts.tryProduct(m_productId)) {
            dlcs = std::move(installed->buildIdentification.dlcs);
            installedProducts.remove(m_productId, lock, session);
        }
        tolvan::content_system::deleteProductContents(session, m_productId);

        const tolvan::fundamentals::GameReleaseKey key(m_productId);
        pm::ProductSettings settings(key);
        if (sql::hasEntry(session, settings)) {
            session >> settings;
            settings.selectedBuildId = tolvan::fundamentals::nullOpt;
            settings.autoUpdateEnabled = true;
            session << settings;
        }
        sql::UserPlayTasks playTasks(key, m_userId);
        (void)sql::retrieveIfStored(session, playTasks);
        for (const auto& task : playTasks.playTasks()) {
            sql::deleteEntry(session, task);
        }
    } catch (...) {
        // What was removed before the failure stays removed: the record of a product that is
        // gone from the disk is of no use half kept.
        try {
            db.release();
        } catch (const std::exception& error) {
            Logger::Error("The partial removal of product '{}' could not be committed: {}", m_productId.str(),
                          tolvan::error_handling::shortErrorMessage(error));
        }
        throw;
    }
    db.release();
}

}  // namespace TolvanClient
