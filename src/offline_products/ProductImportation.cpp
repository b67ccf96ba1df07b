/*
 * Brings the database in line with game files that something other than the client's own install
 * put on disk or changed. For a folder named by the user, singleProduct tries the mini-manifests
 * first and falls back to SingleProductImport, which counts how many files of the product's
 * listing exist there; it works in the caller's session and returns the record. The two command
 * functions share processProductExternallyChanged, which takes the product's lock, opens its own
 * databases and stores the refreshed record itself. Product details for an offline game are built
 * from its manifest contents.
 */
#include "offline_products/ProductImportation.h"

#include "content_system/AvailableProductLanguages.h"
#include "content_system/ContentPaths.h"
#include "content_system/InstalledFilesStore.h"
#include "content_system/ProductContents.h"
#include "content_system/ProductRetrieval.h"
#include "error_handling/TracedError.h"
#include "file_system/FileAttributes.h"
#include "file_system/Path.h"
#include "fundamentals/AbortSignal.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/StdChronoClock.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "website_data_legacy/ProductDetails.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/Path.h>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using product_management::InstalledProduct;
using product_management::InstalledProducts;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_modification::ProductState;
using service_library::Logger;

// Both import paths stamp their record with the moment of the import, not with the age of the
// files.
InstalledProduct::InstallationDate importNow()
{
    return InstalledProduct::InstallationDate(fundamentals::chrono_algorithms::epochNow().time_since_epoch());
}

// The listed files of the groups in order (base, then each DLC) until five exist.
unsigned countExistingListedFiles(const content_system::ProductContents& listing, const std::string& folder,
                                  const fundamentals::AbortSignal& abort,
                                  const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
{
    const Poco::Path parsedFolder(folder);
    (void)parsedFolder;
    // One start time for the whole walk: the limit covers all groups together, not each file or
    // group. A steady clock is not moved by changes of the system time.
    const auto start = clock.now();
    unsigned count = 0;
    for (auto group = listing.begin(); group != listing.end(); ++group) {
        for (const auto& file : *group) {
            // An abort hands back the count so far, which proves nothing; verifyLocation looks at
            // the signal again before it trusts the number.
            if (abort) {
                return count;
            }
            // Tested before each file, so one slow file check can still overrun the limit. It
            // throws instead of returning the count, which keeps "took too long" apart from "the
            // game is not here".
            if (clock.now() - start >= SingleProductImport::checkTimeLimit) {
                throw error_handling::TracedError("Import single game file-name check timed-out.");
            }
            const std::string installed =
                content_system::pathForInstalledFile(folder, folder, std::string(), listing.productId(), *file, false);
            if (file_system::fileExists(file_system::Path(installed))) {
                ++count;
                // Ends the walk at the fifth hit, so a complete game costs only a few checks. With
                // four existing files the whole listing is walked and 4 is returned, which the
                // caller takes as not found.
                if (count == SingleProductImport::requiredExistingFiles) {
                    return count;
                }
            }
        }
    }
    return count;
}

}  // namespace

SingleProductImport::SingleProductImport(http::AuthenticatedRequestSender& sender,
                                         const fundamentals::AbortSignal& abortSignal,
                                         const fundamentals::SimpleClock<std::chrono::steady_clock>& clock)
    : m_abortSignal(abortSignal), m_sender(sender), m_clock(clock)
{
}

// Runs on the standard steady clock; the constructor above accepts another one, which then decides
// when the time limit is reached.
SingleProductImport::SingleProductImport(http::AuthenticatedRequestSender& sender,
                                         const fundamentals::AbortSignal& abortSignal)
    : SingleProductImport(sender, abortSignal, fundamentals::stdChronoClock)
{
}

// Tells whether the folder holds the product by looking for files of its listing under their
// installed paths. The build id is written only when the answer is true and is left untouched
// otherwise.
bool SingleProductImport::verifyLocation(const std::string& folder, const ProductId& productId,
                                         const fundamentals::language::Language& language,
                                         fundamentals::Optional<unsigned long long>& buildId) const
{
    // Fetched outside the try block, so a failure to get the listing reaches the caller as it is
    // and is not reported as a file system problem.
    const content_system::ProductContents listing =
        content_system::ProductRetrieval::productListing(productId, m_abortSignal, language, m_sender);
    unsigned count = 0;
    try {
        count = countExistingListedFiles(listing, folder, m_abortSignal, m_clock);
    } catch (const error_handling::TracedError&) {
        // Passed on unchanged so that a time-out keeps its own message; only a Poco error is
        // wrapped as a suspected access problem, with its cause attached.
        throw;
    } catch (const Poco::Exception& error) {
        throw error_handling::TracedError("Single game import failed. Suspect a filesystem access problem.", error);
    }
    // The signal can also fire after enough files were found, and that still counts as a refusal.
    // The caller cannot tell an abort from too few files, as both answer false.
    if (m_abortSignal || count < requiredExistingFiles) {
        return false;
    }
    // Files were matched by existence alone, not by content, so this is the build of the listing
    // and not one read from the disk.
    buildId = listing.buildId();
    return true;
}

ProductImportation::ProductImportation(http::AuthenticatedRequestSender& sender,
                                       const fundamentals::AbortSignal& abortSignal)
    : m_abortSignal(abortSignal), m_sender(sender)
{
}

ProductInstalledExternally ProductImportation::singleProduct(const std::string& folder, const ProductId& productId,
                                                             const fundamentals::language::Language& language,
                                                             const std::string& title, MiniManifestContents& contents,
                                                             sql_fundamentals::DatabaseSession& session) const
{
    Logger::Info("Importing single game {} into directory {}; attempting to find mini-manifest", productId, folder);
    // The mini-manifest way comes first because it names the product found, its language and
    // possibly its build, and needs no listing of the product's files.
    ProductInstalledExternally check = checkIfCanAddProductInstalledExternally(productId, folder, contents, session);
    // Any answer but OK leads to the file count, whatever its reason.
    if (check.status() != AddOfflineProductResult::OK) {
        Logger::Info("Importing single game {} into directory {}; attempting to find minimum file count.", productId,
                     folder);
        fundamentals::Optional<unsigned long long> buildId;
        // An aborted check ends here too and is reported as NoProductAtPath; nothing has been
        // written by the fallback at this point. The product handed back carries only its id.
        if (!SingleProductImport(m_sender, m_abortSignal).verifyLocation(folder, productId, language, buildId)) {
            return ProductInstalledExternally(AddOfflineProductResult::NoProductAtPath, InstalledProduct(productId));
        }
        // Without a manifest the contents are filled from the caller's arguments and the listing's
        // build, so that the caller finds them usable after either way.
        contents.productId = productId;
        contents.language = language;
        contents.name = title;
        contents.buildId = buildId;
        // The set of DLCs stays empty because the file count adds up hits over all groups and does
        // not note which DLC they belong to.
        product_management::ProductBuildIdentification identification(productId, buildId, {}, language,
                                                                      fundamentals::nullOpt, fundamentals::nullOpt);
        // Five files found by name do not show that the game is complete, and the state set here
        // is accordingly not the Offline one that processProductExternallyChanged sets.
        const ProductState state(productId, ProductInstallationState::UpdatingUnplayable,
                                 ProductOperationState::OfflineGameProcessing);
        // These rows go through the caller's session, not through a database opened here, so they
        // share whatever the caller does with it.
        session << sql_fundamentals::Product(productId, title);
        session << state;
        session << content_system::AvailableProductLanguages(productId, buildId, {{productId, {language}}});
        // Settings and configuration that the database already holds for this product are taken
        // over, so importing a game again does not reset them.
        auto settings = product_management::ProductSettings::storedSettingsOrDefault(
            fundamentals::GameReleaseKey(productId), session);
        product_management::ProductConfiguration configuration(productId);
        // A product without a stored configuration keeps the fresh one built above.
        if (sql_fundamentals::hasEntry(session, configuration)) {
            session >> configuration;
        }
        return ProductInstalledExternally(AddOfflineProductResult::OK,
                                          InstalledProduct(std::move(identification),
                                                           InstalledProduct::latestGeneration, folder,
                                                           std::move(settings), std::move(configuration), importNow()),
                                          state);
    }
    const InstalledProduct& found = check.newProduct();
    // The folder can hold a valid manifest of a different game. That is an error and not
    // NoProductAtPath: with product 10 expected and 20 found, the message names both ids.
    if (found.productId().str() != productId.str()) {
        throw error_handling::TracedError("Product found at " + folder + " is " + found.productId().str() +
                                          ", but we expected " + productId.str() + ".");
    }
    // A build named by the manifests settles the matter, and no request is sent.
    if (contents.buildId.hasValue()) {
        return check;
    }
    // The manifests gave a product but no build, so the build is asked for over the network; a
    // failing request leaves this method as an exception.
    const std::uint64_t buildId = content_system::ProductRetrieval().fetchBuildIdForScanAndImport(
        productId, fundamentals::nullOpt, fundamentals::nullOpt, fundamentals::nullOpt, m_sender);
    // The fetched build goes into the contents and into the new identification below, so the two
    // the caller receives agree.
    contents.buildId = buildId;
    const auto& known = found.buildIdentification;
    // Only the build differs from what the manifests gave: DLCs, language, branch and latest build
    // are carried over, and so are generation, path, settings and configuration. The product state
    // is passed on unchanged.
    product_management::ProductBuildIdentification identification(known.productId, buildId, known.dlcs, known.language,
                                                                  known.branch, known.latestBuildId);
    return ProductInstalledExternally(AddOfflineProductResult::OK,
                                      InstalledProduct(std::move(identification), found.generation(),
                                                       found.installPath(), found.settings, found.configuration,
                                                       importNow()),
                                      check.productState());
}

// Rewrites the stored record of an installed game from the mini-manifests now on disk. It answers
// true only after record and state were stored; a std::exception on the way is logged and answered
// with false, so the two commands need no handling of their own.
bool processProductExternallyChanged(const ProductId& productId, const fundamentals::Optional<ProductId>& dlcId)
{
    try {
        // Held from before the record is read until it is stored, so that no other holder of the
        // lock can change it in between and have its change overwritten.
        const auto lock =
            product_management::ProductLocker::Instance().lock(productId, "processProductExternallyChanged");
        InstalledProduct record = InstalledProducts::Instance().product(productId);
        ProductState state(productId);
        {
            // The inner braces close this database before later steps open theirs. A product
            // without a stored state goes on with the fresh one.
            product_storage::tolvan_db::TolvanDb database(
                "tolvan::offline_products::processProductExternallyChanged retrieve state");
            if (sql_fundamentals::hasEntry(database.session(), state)) {
                database.session() >> state;
            }
        }
        if (product_modification::isUninstalling(state.operationState())) {
            // A taken uninstall (its task waiting, or left for the next start by a stop) is carried
            // out: the new record would clear its mark, and nothing would then carry it out.
            Logger::Warning("Product {} is being uninstalled: the change of its files is not recorded.", productId);
            return false;
        }
        // Read before anything is changed: when the manifests are missing or invalid, the stored
        // file list, record and state remain as they were.
        const MiniManifestContents contents(record.installPath(), productId, true);
        // The command's claim is checked against the disk: a DLC that no manifest in the install
        // folder names is refused. The exception leads to the same handler as a bad manifest.
        if (dlcId.hasValue() && contents.dlcs.count(*dlcId) == 0) {
            throw MiniManifestLoadingError("No valid mini-manifest for DLC " + dlcId->str() + ".");
        }
        Logger::Info("Setting product '{}' to Offline, optionally adding DLC, and forgetting all installed files.",
                     productId);
        // The stored contents describe the files before the change. They are deleted only once
        // every check above has passed; moved further up, a refused command would lose them as
        // well.
        content_system::deleteProductContents(productId);
        // Changed in memory only; the database gets the state at the very end, after the record.
        state.setInstallationState(ProductInstallationState::Offline);
        state.setOperationState(ProductOperationState::Nothing);
        // Refers into the record, so build, language and DLC set through it are stored with the
        // record below.
        auto& identification = record.buildIdentification;
        // Files whose mini-manifest names no build keep the build the record names: the game is
        // never left with no build, and its repair checks the files against that one.
        const auto buildId = contents.buildId.hasValue() ? contents.buildId : identification.buildId;
        // Languages are stored per product and build, so a new entry is needed only when one of
        // the two values changed. Going from build 5 to 6 in the same language writes an entry for
        // 6; an unchanged pair writes nothing.
        if (identification.buildId != buildId || identification.language != contents.language) {
            const content_system::AvailableProductLanguages languages(productId, buildId,
                                                                      {{productId, {contents.language}}});
            identification.buildId = buildId;
            identification.language = contents.language;
            product_storage::tolvan_db::TolvanDb database("processProductExternallyChanged store new languages");
            database.session() << languages;
        }
        // A build selected before the change is dropped, so the settings cannot name a different
        // build from the one just recorded.
        record.settings.selectedBuildId = fundamentals::nullOpt;
        // The DLC is added to those already recorded, none of which is removed here. Without a DLC
        // in the command the set stays as it is.
        if (dlcId.hasValue()) {
            identification.dlcs.insert(*dlcId);
        }
        product_storage::tolvan_db::TolvanDb database("processProductExternallyChanged store state");
        // Takes the lock as an argument, so it can only be called by code that holds one. The
        // state follows through the same database.
        InstalledProducts::Instance().store(record, lock, database.session());
        database.session() << state;
        return true;
    } catch (const product_management::ProductNotFoundError&) {
        // The specific handlers come before the general one so that the log tells a missing
        // record, a refused lock and a bad manifest apart; all of them end in the false below.
        Logger::Error("Product {} not found.", productId);
    } catch (const product_management::ProductLockError& error) {
        Logger::Error("Unable to lock product {}. {}", productId, error.message());
    } catch (const MiniManifestLoadingError& error) {
        Logger::Error("Mini-manifest parsing error {}. {}", productId, error.message());
    } catch (const std::exception& error) {
        Logger::Error("Failed to update DB for externally patched product {}. {}", productId, error.what());
    }
    return false;
}

bool processGamePatchedExternallyCommand(const ProductId& productId)
{
    Logger::Info("Processing command gamePatchedExternally, product ID '{}'.", productId);
    // No DLC is passed, so the manifest check for one is skipped and the recorded DLCs are kept.
    return processProductExternallyChanged(productId, fundamentals::nullOpt);
}

bool processDlcInstalledCommand(const ProductId& productId, const ProductId& dlcId)
{
    Logger::Info("Processing command=installedDLC, product ID '{}', DLC ID '{}'.", productId, dlcId);
    // The first id is the base game, whose record is locked and rewritten; its build and language
    // are refreshed along with the added DLC.
    return processProductExternallyChanged(productId, dlcId);
}

website_data_legacy::ProductDetails
synthesiseProductDetailsForOfflineProduct(const InstalledProduct& product,
                                          const fundamentals::language::Language& language,
                                          const MiniManifestContents& contents)
{
    Logger::Info("Creating offline Product Details for {}", product.productId());
    // Members are held as pointers, as a parsed answer holds them, so the details reader sees the
    // same shapes it reads from the store.
    Poco::JSON::Object::Ptr compatibility = new Poco::JSON::Object;
    // The game counts as compatible with macOS only, whatever its manifests contain.
    compatibility->set("windows", false);
    compatibility->set("osx", true);
    compatibility->set("gnu-linux", false);
    Poco::JSON::Object object;
    object.set("id", product.productId().str());
    object.set("content_system_compatibility", compatibility);
    // Downloads, links and images are set as empty objects instead of being left out, so a reader
    // finds each member with the expected type and nothing in it.
    object.set("downloads", Poco::JSON::Object::Ptr(new Poco::JSON::Object));
    object.set("title", contents.name);
    object.set("links", Poco::JSON::Object::Ptr(new Poco::JSON::Object));
    object.set("images", Poco::JSON::Object::Ptr(new Poco::JSON::Object));
    object.set("game_type", "game");
    // Stamped with the current time, as the details are made at this moment.
    return website_data_legacy::ProductDetails(object, language, std::chrono::system_clock::now());
}

}  // namespace tolvan::offline_products
