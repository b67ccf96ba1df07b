#include "client_core/ClientCoreProductOperations.h"

#include "client_core/CoreNotification.h"
#include "client_core/CoreNotificationQueue.h"
#include "client_core/GameCommandTable.h"
#include "client_core/ImportingOfflineGamesListener.h"
#include "client_core/ImportingSingleOfflineGameListener.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductRetrieval.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductImportation.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "scheduling/OperationExecutor.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/UserPlayTasks.h"
#include "sql_fundamentals/WriteStatement.h"
#include "user_library/ProductOperationResultStorage.h"
#include "user_library/ProductOperationType.h"
#include "website_data/UserDataMonitor.h"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

// Importing one game that is already on disk, and recording the games that a scan of a folder
// imported.
namespace TolvanClient {

namespace {

using tolvan::offline_products::AddOfflineProductResult;
using tolvan::offline_products::MiniManifestContents;
using tolvan::offline_products::ProductInstalledExternally;
using tolvan::service_library::Logger;

struct SingleGameImport {
    ProductInstalledExternally result;
    MiniManifestContents contents;
};

tolvan::content_system::AvailableProductLanguages importedLanguages(const MiniManifestContents& contents)
{
    tolvan::content_system::AvailableProductLanguages::LanguagesMap languages{
        {contents.productId, {contents.language}}};
    for (const auto& dlc : contents.dlcs) {
        languages[dlc.first] = {contents.language};
    }
    return tolvan::content_system::AvailableProductLanguages(contents.productId, contents.buildId, languages);
}

// The store's details of the game, fetched for the pages while the import runs, may have recorded
// the game already, without a name: the family's store leaves such a row as it is, so the game's
// own name is filled in.
void importedGameNameWhereMissing(tolvan::sql_fundamentals::DatabaseSession& session,
                                  const MiniManifestContents& contents)
{
    if (contents.name.empty()) {
        return;
    }
    using Poco::Data::Keywords::bind;
    tolvan::sql_fundamentals::WriteStatement statement(session);
    statement << "UPDATE Products SET name = ? WHERE id = ? AND name IS NULL;", bind(contents.name),
        bind(contents.productId.asNumber()), tolvan::sql_fundamentals::now;
}

// The records of an imported game, all in the caller's session; `addedByThisImport` is set once the
// installed-products set holds the game because of this import, so that a failure takes back only
// that and never a game that was there before.
SingleGameImport importSingleGameRecords(tolvan::http::AuthenticatedRequestSender& sender,
                                         const tolvan::fundamentals::AbortSignal& abort, const std::string& folderPath,
                                         const tolvan::fundamentals::ProductId& productId, const std::string& gameTitle,
                                         std::atomic<bool>& addedByThisImport)
{
    MiniManifestContents contents;
    // Taken before the importer looks at the folder: it writes the product's rows, which only the
    // holder of the product's lock may change, and of a game installed before they must stay as
    // they are when another holder keeps the game.
    const auto lock =
        tolvan::product_management::ProductLocker::Instance().lock(productId, "ImportingSingleGame-Update");
    tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::importSingleGame");
    auto& session = database.session();
    const tolvan::offline_products::ProductImportation importer(sender, abort);
    auto result = importer.singleProduct(folderPath, productId, tolvan::fundamentals::language::defaultClientLanguage,
                                         gameTitle, contents, session);
    if (result.status() == AddOfflineProductResult::NoProductAtPath ||
        result.status() == AddOfflineProductResult::UnknownError) {
        throw tolvan::error_handling::TracedError(
            fmt::format("Failed during the verification that an import is possible for '{}'.", productId.str()));
    }
    const auto& product = result.newProduct();
    const tolvan::sql_fundamentals::ProductFamily family(
        tolvan::sql_fundamentals::Product(contents.productId, contents.name), contents.dlcs);
    const tolvan::product_management::ProductModificationTarget target(product.buildIdentification, folderPath);
    const tolvan::fundamentals::GameReleaseKey key(contents.productId);
    tolvan::sql_fundamentals::UserPlayTasks playTasks(key, tolvan::website_data::UserDataMonitor::Instance().userId());
    for (const auto& task : tolvan::offline_products::convertMiniManifestToPlayTasks(contents, key)) {
        playTasks.insert(task);
    }
    session << family;
    importedGameNameWhereMissing(session, contents);
    session << result.productState().value();
    session << importedLanguages(contents);
    session << target;
    session << playTasks;
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    const bool installedBefore = installed.hasProduct(product.productId());
    installed.store(product, lock, session);
    if (!installedBefore) {
        addedByThisImport.store(true);
    }
    database.release();
    return SingleGameImport{std::move(result), std::move(contents)};
}

// Takes back the game this import added to the installed-products set, with its contents and state.
void removeFailedImport(const tolvan::fundamentals::ProductId& productId)
{
    auto& installed = tolvan::product_management::InstalledProducts::Instance();
    if (!installed.hasProduct(productId)) {
        return;
    }
    const auto lock = tolvan::product_management::ProductLocker::Instance().lock(productId, "ImportingSingleGame-Fail");
    tolvan::product_storage::tolvan_db::TolvanDb database("ClientCore::importSingleGame failed importing delete state");
    auto& session = database.session();
    installed.remove(productId, lock, session);
    session.lockWrite();
    tolvan::content_system::deleteProductContents(session, productId);
    const tolvan::product_modification::ProductState state(productId);
    state.remove(session);
    database.release();
}

// Tells the pages that the import failed and stores its result.
void tellFailedImport(CoreNotificationQueue& notifications, const tolvan::fundamentals::ProductId& productId,
                      const std::string& gameTitle, const std::string& folderPath)
{
    notifications.enqueue(makeCoreNotification<ImportingSingleOfflineGameListener>(
        [productId, gameTitle](ImportingSingleOfflineGameListener* l) {
            l->onOfflineSingleGameFailed(productId, gameTitle);
        }));
    tolvan::user_library::ProductOperationResultStorage::Instance().addResult(
        tolvan::fundamentals::GameReleaseKey(productId), tolvan::user_library::ProductOperationType::Import,
        tolvan::product_management::ProductOperationResultWithParam(
            tolvan::product_management::ProductOperationResult::FailImportGame, {{"path", folderPath}}));
}

}  // namespace

void ClientCoreProductOperations::importSingleGame(const std::string& folderPath, const ProductId& productId,
                                                   const std::string& gameTitle)
{
    m_services.notifications.enqueue(makeCoreNotification<ImportingSingleOfflineGameListener>(
        [productId](ImportingSingleOfflineGameListener* l) { l->onOfflineSingleGameAddingStarted(productId); }));
    const tolvan::fundamentals::GameReleaseKey key(productId);
    // Decided as `installed` is, through what holds the game, and held from the decision to the
    // record as an install holds it: a game known or under way keeps its record and its folder (an
    // uninstall that waits removes the folder it was decided for, never the copy imported).
    const GameHold hold = gameHold(productId);
    std::shared_ptr<tolvan::product_management::GameFileWriters::Claim> files;
    if (decideGameCommand(GameCommand::PageImport, hold) == GameCommandOutcome::Take) {
        files = tolvan::product_management::GameFileWriters::Instance().tryClaim(
            productId, tolvan::product_management::GameFileWriter::Install, [] { return false; });
    }
    if (!files) {
        Logger::Warning("Product '{}' in '{}' is not imported: it is {}; its record stays as it is.", productId.str(),
                        folderPath, hold == GameHold::Idle ? std::string("installed already") : gameHoldName(hold));
        tellFailedImport(m_services.notifications, productId, gameTitle, folderPath);
        return;
    }
    auto addedByThisImport = std::make_shared<std::atomic<bool>>(false);
    m_services.genericRunner.runProducer(
        "Import single game (" + gameTitle + ") with product ID " + productId.str() + " from " + folderPath,
        [&sender = m_services.requestSender, folderPath, productId, gameTitle,
         addedByThisImport](const tolvan::fundamentals::AbortSignal& abort) {
            return importSingleGameRecords(sender, abort, folderPath, productId, gameTitle, *addedByThisImport);
        },
        [this, gameTitle, key, files](SingleGameImport&& import) {
            addImportedOfflineProduct(import.result.newProduct(), import.contents);
            const auto importedId = import.result.newProduct().productId();
            m_services.notifications.enqueue(makeCoreNotification<ImportingSingleOfflineGameListener>(
                [importedId, gameTitle](ImportingSingleOfflineGameListener* l) {
                    l->onOfflineSingleGameAdded(importedId, gameTitle);
                }));
            tolvan::user_library::ProductOperationResultStorage::Instance().addResult(
                key, tolvan::user_library::ProductOperationType::Import,
                tolvan::product_management::ProductOperationResult::Success);
        },
        [this, folderPath, productId, gameTitle, addedByThisImport, files](const std::exception& error) {
            Logger::Error("Failed importing single game {} from {}. {}", productId.str(), folderPath,
                          tolvan::error_handling::shortErrorMessage(error));
            if (addedByThisImport->load()) {
                try {
                    removeFailedImport(productId);
                } catch (const std::exception& cleanUpError) {
                    Logger::Error("Failed to take back the import of {}. {}", productId.str(),
                                  tolvan::error_handling::shortErrorMessage(cleanUpError));
                }
            }
            tellFailedImport(m_services.notifications, productId, gameTitle, folderPath);
        });
}

tolvan::client_application::SingleProductAdding
ClientCoreProductOperations::handleAddSingleProduct(const ProductId& productId, const std::string& folderPath)
{
    using tolvan::client_application::SingleProductAdding;
    // Decided as `installed` is, through what holds the game: a folder a start names is no record
    // written over an install, update or uninstall of the game under way.
    if (const GameHold hold = gameHold(productId);
        !folderPath.empty() && decideGameCommand(GameCommand::Installed, hold) != GameCommandOutcome::Take) {
        if (hold != GameHold::Idle && hold != GameHold::Running) {
            Logger::Info("Product '{}' in '{}' is not added: it is {}.", productId.str(), folderPath,
                         gameHoldName(hold));
        }
        return SingleProductAdding::NothingToAdd;
    }
    try {
        {
            const auto lock =
                tolvan::product_management::ProductLocker::Instance().lock(productId, "handleAddSingleProduct");
            if (tolvan::product_management::InstalledProducts::Instance().hasProduct(productId) || folderPath.empty()) {
                return SingleProductAdding::NothingToAdd;
            }
        }
        // Started once the lock is free again: the import's worker takes the product's lock itself
        // and would fail on this one.
        importSingleGame(folderPath, productId, "");
        return SingleProductAdding::Added;
    } catch (const tolvan::product_management::ProductLockError& error) {
        Logger::Error("handleAddSingleProduct unable to lock product {}: {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    } catch (const std::exception& error) {
        Logger::Error("handleAddSingleProduct failed to with DB update of product {}; {}", productId.str(),
                      tolvan::error_handling::shortErrorMessage(error));
    }
    return SingleProductAdding::Failed;
}

bool ClientCoreProductOperations::addImportedOfflineProduct(const tolvan::product_management::InstalledProduct& product,
                                                            const MiniManifestContents& contents)
{
    handleExternallyChangedProduct(product, contents);
    const auto productId = product.productId();
    const auto path = product.installPath();
    const auto dlcs = product.buildIdentification.dlcs;
    m_services.notifications.enqueue(makeCoreNotification<ImportingOfflineGamesListener>(
        [productId, path, dlcs](ImportingOfflineGamesListener* l) { l->onOfflineGameAdded(productId, path, dlcs); }));
    return true;
}

std::uint64_t ClientCoreProductOperations::fetchBuildIdForScanAndImport(const ProductId& productId)
{
    const tolvan::content_system::ProductRetrieval retrieval;
    return retrieval.fetchBuildIdForScanAndImport(productId, tolvan::fundamentals::nullOpt,
                                                  tolvan::fundamentals::nullOpt, tolvan::fundamentals::nullOpt,
                                                  m_services.requestSender);
}

}  // namespace TolvanClient
