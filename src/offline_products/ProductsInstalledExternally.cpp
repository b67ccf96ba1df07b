/*
 * Turns the mini-manifest contents of a game folder into database rows, either for a game
 * installed there already or for one that is to be installed there. Both ways build an
 * installed-product record, compare it with the product the client knows under that id, and pass
 * the result to storeProduct, which writes for the status OK alone. Checking and building the
 * record use the caller's session, while storeNewProduct opens a session of its own under the
 * product's lock. The flag given to storeProduct decides how the work ends: with an installed
 * product and its play tasks, or with a modification target that leaves the install pending.
 */
#include "offline_products/ProductsInstalledExternally.h"

#include "content_system/AvailableProductLanguages.h"
#include "fundamentals/ChronoAlgorithms.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/PathAlgorithms.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/MiniManifestErrors.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ProductFamily.h"
#include "sql_fundamentals/UserPlayTasks.h"

#include <ostream>
#include <stdexcept>

namespace tolvan::offline_products {
namespace {

using fundamentals::ProductId;
using product_management::InstalledProduct;
using product_management::InstalledProducts;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_modification::ProductState;
using service_library::Logger;

// Bit flags tested with a mask in storeNewProduct. Without StoreAsInstalled the product gets a
// modification target and no installed-product record.
enum StoreProductActions : unsigned {
    NoStoreActions = 0,
    StoreAsInstalled = 2,
};

// Text for the log line. A missing build reads "<NULL>" and so stays apart from build 0, which
// prints as "0" and is the number stored for an install to the latest version.
std::string buildIdText(const fundamentals::Optional<unsigned long long>& buildId)
{
    return buildId.hasValue() ? std::to_string(*buildId) : std::string("<NULL>");
}

// Builds the record from the contents plus the settings and configuration read through `session`.
// `operation` and `installation` go into the log line and not into the record, so a caller that
// wants them stored has to put them in a ProductState as well.
InstalledProduct createOfflineProduct(const MiniManifestContents& contents, const ProductOperationState& operation,
                                      const ProductInstallationState& installation,
                                      const fundamentals::Optional<unsigned long long>& buildId,
                                      sql_fundamentals::DatabaseSession& session)
{
    Logger::Info("Creating offline product {}, operation state '{}', installation state '{}', under build ID {}.",
                 contents.productId, operation, installation, buildIdText(buildId));
    // Settings written earlier through the same session are picked up here. addProductToInstall
    // relies on this to get its branch into the record.
    product_management::ProductSettings settings = product_management::ProductSettings::storedSettingsOrDefault(
        fundamentals::GameReleaseKey(contents.productId), session);
    product_management::ProductConfiguration configuration(contents.productId);
    // Reading is tried only when a row exists; otherwise the configuration stays as constructed
    // from the product id.
    if (sql_fundamentals::hasEntry(session, configuration)) {
        session >> configuration;
    }
    std::set<ProductId> dlcIds;
    for (const auto& dlc : contents.dlcs) {
        dlcIds.insert(dlc.first);
    }
    // Must come before the record is built: it copies the selected branch out of `settings`, which
    // is moved from below.
    product_management::ProductBuildIdentification identification(contents.productId, buildId, std::move(dlcIds),
                                                                  contents.language, settings.selectedBranch,
                                                                  fundamentals::nullOpt);
    return InstalledProduct(
        std::move(identification), InstalledProduct::latestGeneration, contents.installationPath, std::move(settings),
        std::move(configuration),
        InstalledProduct::InstallationDate(fundamentals::chrono_algorithms::epochNow().time_since_epoch()));
}

// Gives the product and each DLC the same single language. For product 10 with DLCs 11 and 12 in
// English the map is 10, 11 and 12, each with the set {English}.
content_system::AvailableProductLanguages::LanguagesMap
installationLanguages(const ProductId& productId, const std::set<ProductId>& dlcIds,
                      const fundamentals::language::Language& language)
{
    content_system::AvailableProductLanguages::LanguagesMap languages{{productId, {language}}};
    for (const auto& dlc : dlcIds) {
        languages[dlc] = {language};
    }
    return languages;
}

// Decides the status by looking the id up among the installed products. An unknown id gives OK; an
// id known at /games/a gives ProductAlreadyAdded for /games/a and OverwriteOldProduct for
// /games/b. The new record and state are carried along whatever the status is, so the status has
// to be looked at before they are stored.
ProductInstalledExternally checkIfProductKnown(const ProductId& productId, const std::string& path,
                                               const InstalledProduct& newProduct, const ProductState& newState)
{
    AddOfflineProductResult status = AddOfflineProductResult::OK;
    const auto known = InstalledProducts::Instance().tryProduct(productId);
    if (known.hasValue()) {
        status = knownProductResult(path, known->installPath());
        if (status == AddOfflineProductResult::ProductAlreadyAdded) {
            Logger::Info("ProductId {} already added (path {}, same as path already known to client).", productId,
                         path);
        } else {
            Logger::Info("Product {} is already added, but paths are different. New path: {}, old path: {}.", productId,
                         path, known->installPath());
        }
    } else {
        Logger::Info("Product {} not found and can be added.", productId);
    }
    return ProductInstalledExternally(status, newProduct, newState);
}

// Writes the rows of a product whose check gave OK; storeProduct makes sure of that status and
// catches what is thrown here.
void storeNewProduct(const ProductInstalledExternally& result, const ProductId& productId,
                     const MiniManifestContents& contents, unsigned actions)
{
    Logger::Info("Storing product {} while adding from external source.", productId);
    // Declared before the database, so it is released after it: the session has ended, and with it
    // committed, before another holder can get the product's lock.
    const auto lock = product_management::ProductLocker::Instance().lock(productId, "ExternalInstallationHandleResult");
    product_storage::tolvan_db::TolvanDb database("Offline product new product.");
    auto& session = database.session();
    const InstalledProduct& record = result.newProduct();
    const auto& identification = record.buildIdentification;
    // The product's own row goes first because the DLC rows below name it as their parent.
    session << sql_fundamentals::Product(record.productId(), contents.name);
    for (const auto& dlc : identification.dlcs) {
        const auto name = contents.dlcs.find(dlc);
        // A DLC id without an entry in the contents still gets its row, with an empty name.
        session << sql_fundamentals::Product(
            dlc,
            name != contents.dlcs.end() ? fundamentals::Optional<std::string>(name->second) : fundamentals::nullOpt,
            record.productId());
    }
    const auto languageMap = installationLanguages(record.productId(), identification.dlcs, identification.language);
    const content_system::AvailableProductLanguages languages(record.productId(), identification.buildId, languageMap);
    session << languages;
    if (result.productState().hasValue()) {
        session << *result.productState();
    }
    // An installed product is finished here. The return keeps it from getting a modification
    // target, which addProductToInstall would read as an install still waiting.
    if ((actions & StoreAsInstalled) != 0) {
        session << covertMiniManifestToUserPlayTasks(contents);
        InstalledProducts::Instance().store(record, lock, session);
        return;
    }
    if (identification.buildId.hasValue()) {
        session << product_management::ProductModificationTarget(identification, record.installPath());
        return;
    }
    Logger::Info("The product '{}' is set-up to be installed to the latest game version.", productId);
    // A changed copy; the record inside `result` keeps its missing build.
    auto latest = identification;
    latest.buildId = 0ULL;
    // The languages were stored above under a missing build. That entry is replaced by one under
    // build 0, so that languages and modification target name the same build.
    sql_fundamentals::deleteEntry(session, languages);
    session << content_system::AvailableProductLanguages(record.productId(), 0ULL, languageMap);
    session << product_management::ProductModificationTarget(latest, record.installPath());
}

// False when storing failed; what a session wrote before the failure stays (sessions commit when
// they end).
bool storeProduct(const ProductInstalledExternally& result, const ProductId& productId,
                  const MiniManifestContents& contents, unsigned actions)
{
    // Failures derived from std::exception end here as false, which both callers turn into
    // UnknownError; anything else passes through.
    try {
        if (result.status() == AddOfflineProductResult::OK) {
            storeNewProduct(result, productId, contents, actions);
        } else {
            Logger::Info("Product {} will not be stored. Check result: {}, allowOverwrite: false.", productId,
                         AddOfflineProductResultToString(result.status()));
        }
        // Also reached when the status was not OK and nothing was written. True therefore means
        // "no failure", and callers return the status to tell the two apart.
        return true;
    } catch (const std::exception& error) {
        Logger::Error("Failed to serialize product {} while adding from external source. {}", productId, error.what());
        return false;
    }
}

}  // namespace

std::string AddOfflineProductResultToString(AddOfflineProductResult result)
{
    // Guards against numbers cast to the enum: 3 gives "OverwriteOldProduct", while 6 has no
    // enumerator and throws.
    if (!fundamentals::enum_traits::isEnumerator(result)) {
        throw std::logic_error("unknown AddOfflineProductResult");
    }
    return fundamentals::enum_traits::EnumTraits<AddOfflineProductResult>::toValueName(result);
}

std::ostream& operator<<(std::ostream& stream, const AddOfflineProductResult& result)
{
    return stream << static_cast<int>(result);
}

ProductInstalledExternally::ProductInstalledExternally(AddOfflineProductResult status, InstalledProduct newProduct,
                                                       fundamentals::Optional<ProductState> productState)
    : m_status(status), m_newProduct(std::move(newProduct)), m_productState(std::move(productState))
{
}

ProductInstalledExternally::ProductInstalledExternally(AddOfflineProductResult status, InstalledProduct newProduct)
    : ProductInstalledExternally(status, std::move(newProduct), fundamentals::nullOpt)
{
}

ProductState createOfflineProductState(const MiniManifestContents& contents)
{
    return ProductState(contents.productId, ProductInstallationState::OfflineUnplayable,
                        ProductOperationState::Nothing);
}

InstalledProduct createOfflineProduct(const MiniManifestContents& contents, sql_fundamentals::DatabaseSession& session)
{
    // These two values must match createOfflineProductState, which makes the state that is stored;
    // here they are only logged.
    return createOfflineProduct(contents, ProductOperationState::Nothing, ProductInstallationState::OfflineUnplayable,
                                contents.buildId, session);
}

AddOfflineProductResult knownProductResult(const std::string& folder, const std::string& knownFolder)
{
    // Exact comparison: the client's file systems tell letter cases apart.
    return fundamentals::path_algorithms::normalizePath(folder) ==
                   fundamentals::path_algorithms::normalizePath(knownFolder)
               ? AddOfflineProductResult::ProductAlreadyAdded
               : AddOfflineProductResult::OverwriteOldProduct;
}

ProductInstalledExternally checkIfCanAddProductInstalledExternally(const ProductId& productId, const std::string& path,
                                                                   MiniManifestContents& contents,
                                                                   sql_fundamentals::DatabaseSession& session)
{
    Logger::Info("Checking if the product {} can be installed externally.", productId);
    try {
        // The constructor throws before the assignment takes place, so on either error below the
        // caller's `contents` keeps its earlier value.
        contents = MiniManifestContents(path, productId, false);
    } catch (const NoMiniManifestFoundError&) {
        Logger::Warning("Failed to create new Product from game at '{}' due to missing mini-manifest.", path);
        // The record holds just the id and there is no state. It fills the result; storeProduct
        // skips it because the status is not OK.
        return ProductInstalledExternally(AddOfflineProductResult::NoProductAtPath, InstalledProduct(productId));
    } catch (const MiniManifestLoadingError& error) {
        Logger::Warning("Failed to create new Product from game at '{}' due to mini-manifest error. {}", path,
                        error.message());
        return ProductInstalledExternally(AddOfflineProductResult::NoProductAtPath, InstalledProduct(productId));
    }
    const InstalledProduct record = createOfflineProduct(contents, session);
    return checkIfProductKnown(productId, path, record, createOfflineProductState(contents));
}

AddOfflineProductResult addProductInstalledExternally(const ProductId& productId, const std::string& path,
                                                      MiniManifestContents& contents,
                                                      sql_fundamentals::DatabaseSession& session)
{
    const ProductInstalledExternally result =
        checkIfCanAddProductInstalledExternally(productId, path, contents, session);
    // A known product is never overwritten from here: whoever reports a second copy is refused with
    // nothing changed, and the copy it names is no folder of the library.
    return storeProduct(result, productId, contents, StoreAsInstalled) ? result.status()
                                                                       : AddOfflineProductResult::UnknownError;
}

AddOfflineProductResult addProductToInstall(const MiniManifestContents& contents,
                                            const fundamentals::Optional<std::string>& branch,
                                            const fundamentals::Optional<std::string>& branchPassword,
                                            sql_fundamentals::DatabaseSession& session)
{
    Logger::Info("Trying to add product {} to be installed", contents.productId);
    // Nothing is written for a product that is installed or waits for its install already: its
    // stored state and settings stay, and the folder first asked for stays the one it goes to.
    if (const auto known = InstalledProducts::Instance().tryProduct(contents.productId)) {
        Logger::Info("Product {} is installed already; nothing is stored for its install.", contents.productId);
        return knownProductResult(contents.installationPath, known->installPath());
    }
    // The return value can be dropped: without a stored row the state stays as constructed, and
    // the test below reads that.
    ProductState stored(contents.productId);
    (void)sql_fundamentals::retrieveIfStored(session, stored);
    // Either sign is enough. The state is written through the caller's session and the target
    // through the one storeNewProduct opens, so one may be there without the other.
    if (sql_fundamentals::hasEntry(session, product_management::ProductModificationTarget(contents.productId)) ||
        stored.installationState() == ProductInstallationState::RequestInstall) {
        Logger::Info("Product {} waits for its install already; nothing is stored for it again.", contents.productId);
        return AddOfflineProductResult::ProductAlreadyAdded;
    }
    auto settings = product_management::ProductSettings::storedSettingsOrDefault(
        fundamentals::GameReleaseKey(contents.productId), session);
    // Both values are replaced even when the arguments are empty, so a branch or password from
    // earlier settings does not carry over.
    settings.selectedBranch = branch;
    settings.branchPassword = branchPassword;
    // Has to precede createOfflineProduct, which reads the settings back through this session to
    // fill in the record's branch.
    session << settings;
    // The missing build is what selects the latest version: storeNewProduct finds no build in the
    // record and writes the target with build 0, whatever build the contents name.
    const InstalledProduct record =
        createOfflineProduct(contents, ProductOperationState::InstallPending, ProductInstallationState::RequestInstall,
                             fundamentals::nullOpt, session);
    const ProductState state(contents.productId, ProductInstallationState::RequestInstall,
                             ProductOperationState::InstallPending);
    std::set<ProductId> dlcIds;
    for (const auto& dlc : contents.dlcs) {
        dlcIds.insert(dlc.first);
    }
    // The DLCs' rows too: their languages below refer to them.
    session << sql_fundamentals::ProductFamily(sql_fundamentals::Product(contents.productId, contents.name),
                                               contents.dlcs);
    session << state;
    // Filed under the contents' own build, unlike the entry storeNewProduct adds under build 0.
    session << content_system::AvailableProductLanguages(
        contents.productId, contents.buildId, installationLanguages(contents.productId, dlcIds, contents.language));
    // A second lookup, after the one at the top. If the product has become known in between, the
    // status is no longer OK and storeProduct writes neither product nor target.
    const ProductInstalledExternally result =
        checkIfProductKnown(contents.productId, contents.installationPath, record, state);
    return storeProduct(result, contents.productId, contents, NoStoreActions) ? result.status()
                                                                              : AddOfflineProductResult::UnknownError;
}

}  // namespace tolvan::offline_products
