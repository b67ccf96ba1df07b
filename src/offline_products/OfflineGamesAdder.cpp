/*
 * Turns a folder tree into installed offline games: it finds mini-manifests, derives the game
 * folder each belongs to and records the game there in the database. Control runs from
 * scanDirectory through scanDirectoryRecursive to addOfflineProduct, one game folder at a time,
 * and only an OK answer raises the count. An add loads the manifest contents, claims the product's
 * files, takes its lock, writes the rows and the installed record in one session, and calls the
 * callback once the lock is released. A failed write is cleaned up while the lock is still held;
 * if the clean-up fails too, its exception leaves the whole scan.
 */
#include "offline_products/OfflineGamesAdder.h"

#include "content_system/AvailableProductLanguages.h"
#include "file_system/DirectoryListing.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/Constants.h"
#include "fundamentals/GameReleaseKey.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestLoader.h"
#include "product_management/GameFileWriters.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/UserPlayTasks.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using service_library::Logger;

// The same folder: the same path, or, when both exist, the same folder on disk.
bool isSameGameFolder(const std::filesystem::path& left, const std::filesystem::path& right)
{
    // The text comparison comes first because it needs no disk access and also works for paths
    // that do not exist: "/games/a/../b" and "/games/b" match here.
    if (left.lexically_normal() == right.lexically_normal()) {
        return true;
    }
    // Catches what text cannot, such as a symbolic link to the same folder or a differing trailing
    // slash. The error code overloads do not throw; a failing check answers false, so the folders
    // count as different.
    std::error_code error;
    return std::filesystem::exists(left, error) && std::filesystem::exists(right, error) &&
           std::filesystem::equivalent(left, right, error);
}

content_system::AvailableProductLanguages offlineGameLanguages(const MiniManifestContents& contents)
{
    content_system::AvailableProductLanguages::LanguagesMap languages{{contents.productId, {contents.language}}};
    // The contents carry one language for the whole installation, so each DLC gets the same
    // single-language entry as the base game.
    for (const auto& dlc : contents.dlcs) {
        languages[dlc.first] = {contents.language};
    }
    return content_system::AvailableProductLanguages(contents.productId, contents.buildId, std::move(languages));
}

// After a failed add: the languages entry and the state go again; the product rows and play tasks
// that the failed session committed stay.
void cleanUpFailedOfflineProduct(const MiniManifestContents& contents)
{
    // Opens a database of its own: the one used by the failed add was already destroyed when its
    // try block was left.
    product_storage::tolvan_db::TolvanDb database("addOfflineProduct " + contents.productId.str() + " clean-up");
    auto& session = database.session();
    // Read first: the entry deletes the rows of the products it holds.
    content_system::AvailableProductLanguages languages(contents.productId, contents.buildId);
    // The add may have failed before this row or the state row was written, so each is looked for
    // before it is deleted.
    if (sql_fundamentals::hasEntry(session, languages)) {
        session >> languages;
        sql_fundamentals::deleteEntry(session, languages);
    }
    const product_modification::ProductState state(contents.productId);
    if (sql_fundamentals::hasEntry(session, state)) {
        sql_fundamentals::deleteEntry(session, state);
    }
}

}  // namespace

OfflineGamesAdder::OfflineGamesAdder(const fundamentals::AbortSignal& abortSignal, const ProductAddedCallback& callback)
    : m_abortSignal(abortSignal), m_callback(callback)
{
}

OfflineGamesAdder::ImportingResult OfflineGamesAdder::scanDirectory(const std::string& folder,
                                                                    unsigned long long userId)
{
    Logger::Info("OfflineGameAdder starting scan of directory {}", folder);
    const ImportingResult result = scanDirectoryRecursive(folder, userId);
    Logger::Info("OfflineGameAdder finished scan of directory {} with {} - found {} games", folder,
                 result.isSuccess() ? "success" : "failure", result.getCount());
    return result;
}

OfflineGamesAdder::ImportingResult OfflineGamesAdder::scanDirectoryRecursive(const std::string& folder,
                                                                             unsigned long long userId)
{
    const auto found = file_system::findFiles(file_system::Path(folder),
                                              {fundamentals::constants::minimanifestV1FilenamePattern,
                                               fundamentals::constants::minimanifestV2FilenamePattern},
                                              file_system::FindFilesPolicy::BreadthFirst, 0);
    if (found.empty()) {
        return ImportingResult::Success(0);
    }
    std::filesystem::path previousGameFolder(folder);
    std::uint32_t count = 0;
    for (const auto& file : found) {
        // Looked at between manifests only: a game whose add has begun is finished before an abort
        // takes effect.
        if (m_abortSignal) {
            return ImportingResult::Failure();
        }
        // Two levels up from the manifest's folder: a manifest in "/Games/Foo/Contents/Resources"
        // gives "/Games/Foo/", made absolute and with the dots resolved.
        const std::filesystem::path gameFolder =
            std::filesystem::absolute(std::filesystem::path(file.string()).parent_path() / ".." / "..")
                .lexically_normal();
        // The base game and its DLCs have their manifests in one folder, and one load reads them
        // all, so the following files of that folder are passed over. Only the previous folder is
        // remembered, which relies on files of one folder being listed together.
        if (isSameGameFolder(gameFolder, previousGameFolder)) {
            continue;
        }
        std::string gameFolderText = gameFolder.string();
        // Normalising a path that ended in ".." leaves a trailing slash, so "/Games/Foo/" becomes
        // "/Games/Foo" before it is stored as the install path. The size test keeps the root "/"
        // from becoming empty.
        while (gameFolderText.size() > 1 && gameFolderText.back() == '/') {
            gameFolderText.pop_back();
        }
        if (addOfflineProduct(gameFolderText, userId) == AddOfflineProductResult::OK) {
            ++count;
        }
        // Set whatever the add answered, so a folder that failed is not tried again for its next
        // manifest.
        previousGameFolder = gameFolder;
    }
    return ImportingResult::Success(count);
}

AddOfflineProductResult OfflineGamesAdder::addOfflineProduct(const std::string& gameFolder, unsigned long long userId)
{
    MiniManifestContents contents;
    try {
        // No product is expected here: a scan takes whichever game the folder holds. Both failures
        // give the same answer and differ only in the log, where a manifest that exists but is
        // invalid earns a warning.
        contents = MiniManifestLoader(fundamentals::nullOpt, gameFolder).loadMiniManifests();
    } catch (const NoMiniManifestFoundError&) {
        Logger::Debug("No valid mini-manifest for path {}", gameFolder);
        return AddOfflineProductResult::NoProductAtPath;
    } catch (const MiniManifestLoadingError& error) {
        Logger::Warning("OfflineGamesAdder detected invalid mini-manifest at {}. Skipping location. Error: {}",
                        gameFolder, error.message());
        return AddOfflineProductResult::NoProductAtPath;
    }
    const ProductId& productId = contents.productId;
    Logger::Info("Offline game {} found in {}, adding to the database.", productId, gameFolder);
    // Built before the claim and the lock, so an exception here leaves nothing to clean up.
    const product_modification::ProductState state = createOfflineProductState(contents);
    // A quick way out for known games without claim or lock. Its answer can be outdated by the
    // time the lock is held, so the check is repeated there.
    if (product_management::InstalledProducts::Instance().hasProduct(productId)) {
        Logger::Info("Product {} present in the database.", productId);
        return AddOfflineProductResult::ProductAlreadyAdded;
    }
    Logger::Info("Product {} is not present in the database.", productId);

    // Held while it is added, as an install holds it, and decided again under the lock: a game an
    // install, update or uninstall holds, or one recorded meanwhile, keeps what that work does.
    const auto files = product_management::GameFileWriters::Instance().tryClaim(
        productId, product_management::GameFileWriter::Install, [] { return false; });
    if (!files) {
        Logger::Info("Product {} in {} is not added: another change of it is under way.", productId, gameFolder);
        return AddOfflineProductResult::ProductBusy;
    }
    // Declared outside the try blocks because they are needed after the lock is gone: the record
    // for the callback, the other two to choose the outcome.
    fundamentals::Optional<product_management::InstalledProduct> record;
    bool addFailed = false;
    std::exception_ptr cleanUpFailure;
    try {
        const auto lock = product_management::ProductLocker::Instance().lock(productId, "addOfflineProduct");
        if (product_management::InstalledProducts::Instance().hasProduct(productId)) {
            Logger::Info("Product {} present in the database.", productId);
            return AddOfflineProductResult::ProductAlreadyAdded;
        }
        // The inner try lies within the lock's scope so that the clean-up runs before another
        // holder of the lock can touch the product.
        try {
            product_storage::tolvan_db::TolvanDb database("addOfflineProduct " + productId.str());
            auto& session = database.session();
            record = createOfflineProduct(contents, session);
            session << sql_fundamentals::ProductFamily(sql_fundamentals::Product(productId, contents.name),
                                                       contents.dlcs);
            session << state;
            session << offlineGameLanguages(contents);
            const fundamentals::GameReleaseKey key(productId);
            // Play tasks are kept per user, so only the user who started the scan gets them.
            sql_fundamentals::UserPlayTasks playTasks(key, userId);
            for (const auto& task : convertMiniManifestToPlayTasks(contents, key)) {
                playTasks.insert(task);
            }
            session << playTasks;
            // Stored last: a failure in an earlier step leaves no installed record, and a later
            // scan can try the game again.
            product_management::InstalledProducts::Instance().store(*record, lock, session);
        } catch (const std::exception& error) {
            Logger::Error("Failed adding offline product: {}", error.what());
            addFailed = true;
            // A failing clean-up ends the scan: it leaves the database in a state nobody expects.
            try {
                cleanUpFailedOfflineProduct(contents);
            } catch (...) {
                // Kept instead of thrown on the spot, because the outer handler would turn it into
                // UnknownError and the scan would go on.
                cleanUpFailure = std::current_exception();
            }
        }
    } catch (const std::exception& error) {
        Logger::Error("Failed adding offline product: {}", error.what());
        return AddOfflineProductResult::UnknownError;
    }
    // Tested before addFailed, since both are set when the clean-up fails.
    if (cleanUpFailure) {
        std::rethrow_exception(cleanUpFailure);
    }
    if (addFailed) {
        return AddOfflineProductResult::UnknownError;
    }
    // The record is set here, as every failed or early path has returned by now. When the callback
    // answers false the game is not counted, but its stored record stays.
    if (!m_callback(*record, contents)) {
        Logger::Warning("Error during adding offline game {} to the database.", productId);
        return AddOfflineProductResult::UnknownError;
    }
    return AddOfflineProductResult::OK;
}

}  // namespace tolvan::offline_products
