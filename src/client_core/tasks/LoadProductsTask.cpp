/*
 * Goes through the installed products once at start and brings their recorded states in line with
 * what their folders hold. doWorkImpl() runs loadAllGames() and raises the event; the optional
 * import comes first there, because it may add a product to `m_products`. A read-ahead then reads
 * the folders while the loop takes one product lock at a time, and its readings count only if the
 * lock's generation shows that nobody held the lock since. Within the loop a product's contents
 * are examined before its leftover redistributables are removed, and state changes go through one
 * database connection that is released after the last product.
 */
#include "client_core/tasks/LoadProductsTask.h"

#include "analytics/InitializationSampleRegistrar.h"
#include "client_core/tasks/internals/MiniManifestReadAhead.h"
#include "content_system/ContentPaths.h"
#include "file_system/FileAttributes.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/Constants.h"
#include "fundamentals/ScopeTimer.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"
#include "offline_products/MiniManifestLoader.h"
#include "offline_products/ProductImportation.h"
#include "preferences/Preferences.h"
#include "product_management/GoneGameFolders.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_modification/GameFolderOwnership.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"

#include <optional>

namespace tolvan::task {

using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;

namespace {

// Removes the redistributables an installation left in the game's folder; a product without a
// folder has none, and an empty path must not become a folder of the working directory. They go
// only from a folder proven the client's own install: a folder the user named or imported, or one
// an older client installed, keeps what it holds.
void removeLeftoverRedistributables(const product_management::InstalledProduct& product,
                                    file_system::KnownPresence presence)
{
    if (product.installPath().empty()) {
        Logger::Warning("Product {} has no installation path; no '__redist' folder is removed.",
                        product.productId().str());
        return;
    }
    const file_system::Path redistributables = internals::redistributablesFolder(product.installPath());
    // A caller that knows the folder is missing spares the disk check; with Unknown the check is
    // made here.
    if (presence == file_system::KnownPresence::Missing || !redistributables.doesExist()) {
        // Nothing there: the file layer says so, as of any path not there.
        file_system::deleteFileOrDirectory(redistributables, true, file_system::KnownPresence::Missing);
        return;
    }
    product_modification::removeFromOwnGameFolder(
        product.productId(), product.installPath(),
        content_system::supportPrefix(preferences::Preferences::Instance().supportPath(), product.productId()),
        fundamentals::constants::redistDownloadDirectory);
}

// The product's contents, from the files read ahead when no lock came between their reading and
// this one (the reading is then `current`), otherwise as the cache or the folder has them now.
offline_products::MiniManifestContents
examinedContents(const product_management::InstalledProduct& product,
                 fundamentals::Optional<internals::MiniManifestReadAhead::Reading>& readAhead, bool current)
{
    // `current` must be true only when `readAhead` holds a value, as loadAllGames() ensures. The
    // files are moved out of the reading, so they can be used once; its `redistributablesMissing`
    // flag is untouched and is still read afterwards.
    if (current) {
        return offline_products::MiniManifestContents(product.installPath(), product.productId(),
                                                      std::move(readAhead->files));
    }
    return offline_products::MiniManifestContents(product.installPath(), product.productId(), false);
}

}  // namespace

LoadProductsTask::LoadProductsTask(fundamentals::ProductId productId, std::string folder,
                                   http::AuthenticatedRequestSender& requestSender)
    : m_productId(std::move(productId)), m_folder(std::move(folder)), m_requestSender(requestSender)
{
    // Logs the members, since the parameters have been moved from by now.
    Logger::Info("Initializing LoadProductsTask for productId {}, path {}", m_productId.str(), m_folder);
}

LoadProductsTask::~LoadProductsTask() = default;

std::string LoadProductsTask::idString() const
{
    return "LoadProductsTask";
}

scheduling::AnonymousModeReaction LoadProductsTask::reactionToAnonymousMode() const
{
    return scheduling::AnonymousModeReaction::Continue;
}

scheduling::SubSystemId LoadProductsTask::subSystemId() const
{
    return scheduling::SubSystemId::shortTasks;
}

bool LoadProductsTask::isPeriodicallyScheduled() const
{
    return false;
}

void LoadProductsTask::onAuthLost() {}

void LoadProductsTask::abort(fundamentals::AbortReason reason)
{
    // Only raises the signal. It is checked once the product list has been read and again before
    // the event, and the import is given it too. The loop over the products does not look at it,
    // so an abort that comes during the loop lets it finish and holds back just the event.
    m_abortSignal.signal(reason);
}

void LoadProductsTask::doWorkImpl()
{
    const fundamentals::ScopeTimer timer("LoadProductsTask::doWorkImpl");
    loadAllGames();
    // An early return from loadAllGames() on an abort ends here as well, so listeners are not told
    // of a list that was only partly worked on.
    if (!m_abortSignal) {
        productsLoadedEvent.notify(this, Poco::EventArgs());
    }
}

void LoadProductsTask::loadAllGames()
{
    using product_modification::ProductState;
    const analytics::InitializationSampleRegistrar registrar("loadProductsTask", {analytics::startedTag()},
                                                             {analytics::finishedTag()});
    {
        const fundamentals::ScopeTimer timer("LoadProductsTask::doWorkImpl -- populating products vector");
        // The task works on its own list: a product installed after this point is not visited, and
        // the import below adds its product here.
        m_products = product_management::InstalledProducts::Instance().products();
    }
    registrar.step("loadedInstalledProducts");
    if (m_abortSignal) {
        return;
    }
    // A failed import is logged and the other products are still handled. This step must stay
    // ahead of the read-ahead, which is built from `m_products` and asked by position, so the list
    // may not change after that.
    if (shouldAttemptInitialProductImport() && !attemptImportInitialProduct()) {
        Logger::Info("Importing attempt for product '{}' was not successful.", m_productId.str());
    }
    registrar.step("importedInitialProduct");

    // The folders are read from here on, while the states are read and the loop runs.
    internals::MiniManifestReadAhead readAhead(m_products);
    std::optional<TolvanDb> statesDb;
    statesDb.emplace("LoadProductsTask::doWorkImpl retrieve states");
    // One query fetches the states of all products, so the loop needs none of its own; a product
    // without a row gets a fresh state there.
    const auto states = product_modification::allProductStatesByProductId(statesDb->session());
    statesDb->release();
    registrar.step("retrievedProductStates");

    TolvanDb db("LoadProductsTask::doWorkImpl");
    // The states' connection, its transaction committed, goes once the loop's is open: the close of
    // the file's last connection writes its journal back and removes it, only for the next open to
    // make it again.
    statesDb.reset();
    {
        const fundamentals::ScopeTimer timer("LoadProductsTask::doWorkImpl -- loading mini-manifests, storing in db");
        for (std::size_t position = 0; position < m_products.size(); ++position) {
            const auto& product = m_products[position];
            const auto& id = product.productId();
            const auto known = states.find(id);
            ProductState state = known != states.end() ? known->second : ProductState(id);
            // Taken anew in each round and given back at its end, so a product is locked only
            // while it is examined, its state written and its leftovers removed.
            const auto lock = product_management::ProductLocker::Instance().lock(id, "LoadProductsTask");
            auto reading = readAhead.take(position);
            // Compared under the lock, so that the answer still holds while the reading is used. A
            // reading with lock count 3 is current if this lock's generation is 3; if it is 4,
            // someone held the lock in between and the files are read again. No reading at all
            // gives false.
            const bool current = reading && reading->lockCount == lock.generation();
            try {
                // The contents serve as a check and for the log line: building them throws when
                // the mini-manifest cannot be loaded. Other kinds of exception are not caught here
                // and end the whole task without its event.
                const offline_products::MiniManifestContents contents = examinedContents(product, reading, current);
                Logger::Info("Found {} tasks for game '{}'.", contents.launchActions.size(), id.str());
            } catch (const offline_products::MiniManifestLoadingError& error) {
                // A product being installed or repaired may not have its mini-manifest yet, so its
                // state is left alone.
                if (!product_modification::isInstallingOrRepairing(state.operationState())) {
                    Logger::Warning("LoadProductsTask failed to load mini-manifest for game {} at {}; Game will be "
                                    "forgotten. Error message: {}",
                                    id.str(), product.installPath(), error_handling::shortErrorMessage(error));
                    state.setInstallationState(product_modification::ProductInstallationState::MissingMinimanifest);
                    db.session() << state;
                    // Only a folder that is gone altogether is recorded. If the folder exists but
                    // its mini-manifest cannot be loaded, the product is marked and nothing more.
                    if (!file_system::directoryExists(file_system::Path(product.installPath()))) {
                        product_management::gone_game_folders::record(
                            id, sql_fundamentals::lookUpGameName(id, db.session()), product.installPath());
                    }
                }
            }
            registrar.step("loadedMiniManifest", {{"product", id.str()}});
            // Reached after a failed check as well. "Missing" is taken from the reading only while
            // it is current, since a later lock holder may have created the folder; otherwise the
            // disk is asked.
            removeLeftoverRedistributables(product, current && reading->redistributablesMissing
                                                        ? file_system::KnownPresence::Missing
                                                        : file_system::KnownPresence::Unknown);
        }
    }
    db.release();
    Logger::Info("Found {} games", m_products.size());
}

bool LoadProductsTask::shouldAttemptInitialProductImport() const
{
    // These checks need no database, so a start without a given product, the plain case, opens no
    // connection here.
    if (m_productId == fundamentals::ProductId::Empty ||
        product_management::InstalledProducts::Instance().hasProduct(m_productId) || m_folder.empty()) {
        return false;
    }
    // A product without a row keeps the state as constructed. One with an operation under way is
    // turned down, so the import does not take up a folder that an install is still filling.
    product_modification::ProductState state(m_productId);
    TolvanDb db("LoadProductsTask::shouldAttemptInitialProductImport");
    (void)sql_fundamentals::retrieveIfStored(db.session(), state);
    db.release();
    return state.operationState() == product_modification::ProductOperationState::Nothing;
}

bool LoadProductsTask::attemptImportInitialProduct()
{
    Logger::Info("Selected product {} not found in DB, attempting to import", m_productId.str());
    const offline_products::ProductImportation importation(m_requestSender, m_abortSignal);
    offline_products::MiniManifestContents contents;
    TolvanDb db("LoadProductsTask::attemptImportInitialProduct");
    const auto imported = importation.singleProduct(m_folder, m_productId, preferences::provider::clientLanguage(),
                                                    std::string(), contents, db.session());
    // Released before the status is examined, so what the import wrote is kept whichever way this
    // function returns.
    db.release();
    using offline_products::AddOfflineProductResult;
    // Just these two results count as failure. With any other status newProduct() is taken, so a
    // status added later is treated as a success unless it is listed here.
    if (imported.status() == AddOfflineProductResult::NoProductAtPath ||
        imported.status() == AddOfflineProductResult::UnknownError) {
        return false;
    }
    // Appended last, so the positions of the other products stay as they were, and the loop
    // handles the new one like the rest.
    m_products.push_back(imported.newProduct());
    return true;
}

}  // namespace tolvan::task
