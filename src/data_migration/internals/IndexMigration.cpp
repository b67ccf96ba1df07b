/*
 * Moves legacy products from the old index database into the Tolvan database, one product at a
 * time, and then deletes the index file. After two table clean-ups, a first pass writes names,
 * languages, state and modification target for each product, and a second pass writes the
 * installed record and cloud sync times. The passes share one write-locked session and the
 * in-memory legacy objects, whose languages the first pass may change for later steps to read. A
 * product that throws in either pass lands in a set of failed ids. Once the write lock is
 * released, those products are stripped from the database and queued for installation again.
 */
#include "cloud_storage/CloudSynchronization.h"
#include "content_system/AvailableProductLanguages.h"
#include "content_system/LanguageSelection.h"
#include "data_migration/internals/LegacyClientSteps.h"
#include "error_handling/TracedError.h"
#include "file_system/FileOperations.h"
#include "file_system/Path.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/Optional.h"
#include "fundamentals/StringAlgorithms.h"
#include "offline_products/MiniManifestContents.h"
#include "offline_products/ProductsInstalledExternally.h"
#include "product_management/InstalledProduct.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_management/ProductSettings.h"
#include "product_management_legacy/InstalledProduct.h"
#include "product_management_legacy/InstalledProducts.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "product_storage/TolvanDbInitialization.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/Session.h>
#include <Poco/Nullable.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::Optional;
using fundamentals::ProductId;
using fundamentals::language::Language;
using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using product_modification::ProductInstallationState;
using product_modification::ProductOperationState;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;
using sql_fundamentals::DatabaseSession;
using LegacyProduct = product_management_legacy::InstalledProduct;
using LanguagesMap = content_system::AvailableProductLanguages::LanguagesMap;

// Has to run before the first pass, because migrateModificationTarget stores languages under build
// ID 0 for pending install requests and those rows would be turned to NULL too. A failure is
// logged as a warning and the migration goes on.
void nullZeroLanguageBuildIds(DatabaseSession& session)
{
    Logger::Info("Setting build ID in AvailableLanguages to NULL if it's 0.");
    try {
        std::size_t changes = 0;
        sql_fundamentals::WriteStatement statement(session);
        // CHANGES() reports the rows touched by the UPDATE just before it, so both statements have
        // to travel together on this session.
        statement << "UPDATE AvailableLanguages SET buildId = NULL WHERE buildId = 0; SELECT CHANGES();", into(changes),
            sql_fundamentals::now;
        Logger::Info("Updated {} rows.", changes);
    } catch (const std::exception& error) {
        Logger::Warning("Failed to set build IDs equal to 0 to NULL: {}", error_handling::shortErrorMessage(error));
    }
}

// Looks for installed base products without a settings row and decides by the legacy list: a
// product found there gets default settings, while one unknown to it loses its base record. With
// legacy products 1 and 2 and rows without settings for 2 and 3, product 2 gains settings and 3 is
// deleted. An error ends the whole step with a warning, leaving the remaining ids unhandled.
void addMissingDefaultSettings(TolvanDb& database, const std::vector<std::shared_ptr<LegacyProduct>>& legacy)
{
    std::set<ProductId> known;
    for (const std::shared_ptr<LegacyProduct>& product : legacy) {
        known.insert(product->productId());
    }
    DatabaseSession& session = database.session();
    Logger::Info("Handling default settings for any product missing it.");
    try {
        std::vector<std::uint64_t> ids;
        {
            // The ids are collected in full and the statement is destroyed at the end of this
            // block, so no read is open on InstalledBaseProducts when the loop deletes from it.
            // Settings are keyed by a prefixed string, so id 42 is matched against 'qov_42'.
            sql_fundamentals::ReadStatement statement(session);
            statement >> "SELECT ibp.productId FROM InstalledBaseProducts AS ibp WHERE NOT EXISTS (SELECT 1 FROM "
                         "ProductSettings AS ps WHERE ps.gameReleaseKey = 'qov_' || ibp.productId);",
                into(ids), sql_fundamentals::now;
        }
        for (const std::uint64_t number : ids) {
            const ProductId productId(std::to_string(number));
            if (known.count(productId) != 0) {
                Logger::Info("Adding default setting for product '{}'.", productId.str());
                session << product_management::ProductSettings(fundamentals::GameReleaseKey(productId), true, true,
                                                               true, false, false);
            } else {
                Logger::Info("Removing product '{}' as it's missing both setting and installation data.",
                             productId.str());
                sql_fundamentals::WriteStatement statement(session);
                statement << "DELETE FROM InstalledBaseProducts WHERE productId = :prodId;", bind(number),
                    sql_fundamentals::now;
            }
        }
        database.release();
        database.reacquire();
    } catch (const std::exception& error) {
        Logger::Warning("Failed to handle missing settings. {}", error_handling::shortErrorMessage(error));
    }
}

// Stores the id's row; with `overwrite` an existing row takes the legacy name and parent, which
// clears a name that was only blanks.
void migrateOneProductName(DatabaseSession& session, const LegacyProduct& product, const ProductId& id,
                           const Optional<ProductId>& parent, bool overwrite)
{
    // Together these two variables tell three cases apart. A name of " Foo " gives "Foo", a name
    // of blanks gives an empty optional with named still true, and an id the legacy data has no
    // name for sets named to false.
    Optional<std::string> name;
    bool named = true;
    try {
        std::string trimmed = fundamentals::string_algorithms::trim(product.availableLanguages.productName(id));
        if (!trimmed.empty()) {
            name = std::move(trimmed);
        }
    } catch (const std::out_of_range&) {
        named = false;
    }
    const sql_fundamentals::Product row(id, name, parent);
    // A missing row is inserted even without a name, so that the id and its parent are known to
    // Products.
    if (!sql_fundamentals::hasEntry(session, row)) {
        session << row;
        return;
    }
    // With no legacy name there is nothing better to write, so the existing row keeps both its
    // name and its parent, even when overwrite is set.
    if (!named || !overwrite) {
        return;
    }
    // An empty parent is bound as NULL, so overwriting the row of a base product also clears any
    // parent it had.
    const Optional<std::uint64_t> parentNumber = parent.map([](const ProductId& value) { return value.asNumber(); });
    sql_fundamentals::WriteStatement statement(session);
    statement << "UPDATE Products SET name = :name, parentId = :parentId WHERE id = :id;",
        sql_fundamentals::optionals::bindNullableValue(name, "name"),
        sql_fundamentals::optionals::bindNullableValue(parentNumber, "parentId"), bind(id.asNumber()),
        sql_fundamentals::now;
}

// Goes from the strongest source to the weakest. The product comes first, without a parent, then
// the DLCs of the current build, which overwrite existing rows. Ids known just from the language
// data come last and do not overwrite, so a DLC listed in both places is left as the second step
// wrote it.
void migrateProductName(DatabaseSession& session, const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    Logger::Info("Migrating product name for '{}'.", productId.str());
    migrateOneProductName(session, product, productId, fundamentals::nullOpt, true);
    for (const ProductId& dlc : product.currentBuild.dlcs) {
        migrateOneProductName(session, product, dlc, productId, true);
    }
    for (const ProductId& other : product.availableLanguages.productIds()) {
        if (other != productId) {
            migrateOneProductName(session, product, other, productId, false);
        }
    }
}

// Fills in a language for an id that has none, treating a missing entry and an empty set alike. An
// id that already has languages is left as it is, so the build's language is a fallback and not an
// addition.
void rawLanguages(const LegacyProduct& product, const ProductId& id, LanguagesMap& languages)
{
    const auto found = languages.find(id);
    if (found != languages.end() && !found->second.empty()) {
        return;
    }
    languages[id].insert(product.currentBuild.language);
    if (product.targetBuild) {
        languages[product.productId()].insert(product.targetBuild->language);
    }
}

// Builds the language sets that migrateLanguages stores for the current and the target build. The
// fallback covers the product itself and the DLCs of its current build; another id without
// languages stays in the map with an empty set.
LanguagesMap legacyLanguageMap(const LegacyProduct& product)
{
    LanguagesMap languages;
    for (const ProductId& id : product.availableLanguages.productIds()) {
        try {
            languages[id] = product.availableLanguages.getLanguagesForProductId(id);
        } catch (const std::out_of_range&) {
            // Indexing the map creates an empty entry, so the id is kept although its languages
            // are unknown, and rawLanguages can still fill it below.
            languages[id];
        }
    }
    rawLanguages(product, product.productId(), languages);
    for (const ProductId& dlc : product.currentBuild.dlcs) {
        rawLanguages(product, dlc, languages);
    }
    return languages;
}

// Lets selectLanguage choose against an empty set when the product has no languages, so the
// outcome in that case is also decided there and not here.
Language selectedFrom(const content_system::AvailableProductLanguages& languages, const ProductId& productId,
                      const Language& requested)
{
    const std::set<Language> none;
    return content_system::selectLanguage(
        requested, languages.hasLanguages(productId) ? languages.productLanguages(productId) : none);
}

// Stores the available languages and then replaces the build languages in the legacy object itself
// with the ones selected from them. Later steps depend on that change: migrateModificationTarget
// and migrateInstalledProduct write the corrected language, and failedProductContents uses it if
// the product has to be reinstalled.
void migrateLanguages(DatabaseSession& session, LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    Logger::Info("Migrating available languages for '{}'.", productId.str());
    const LanguagesMap languages = legacyLanguageMap(product);
    const content_system::AvailableProductLanguages available(productId, product.currentBuild.buildId, languages);
    // Must come before the UPDATE below, whose subquery looks up the language id among the
    // AvailableLanguages rows of this product.
    session << available;

    const Language old = product.currentBuild.language;
    product.currentBuild.language = selectedFrom(available, productId, old);
    if (product.currentBuild.language != old) {
        Logger::Info("Changed installation language for product '{}' from '{}' to '{}'.", productId.str(), old.code(),
                     product.currentBuild.language.code());
        std::size_t changes = 0;
        const std::string code = product.currentBuild.language.code();
        const std::uint64_t number = productId.asNumber();
        sql_fundamentals::WriteStatement statement(session);
        // The placeholders are filled by position, so the product number is bound twice, once for
        // the subquery and once for the row to change. LIMIT 1 is needed because the same language
        // can be listed for several builds of a product.
        statement << "UPDATE InstalledBaseProducts SET languageId = (SELECT l.id FROM AvailableLanguages AS al "
                     "INNER JOIN Languages AS l ON l.id = al.languageId WHERE l.code = ? AND al.productId = ? "
                     "LIMIT 1) WHERE productId = ?; SELECT CHANGES();",
            bind(code), bind(number), bind(number), into(changes), sql_fundamentals::now;
        // Zero changes means that the product has no InstalledBaseProducts row. That is expected
        // during a first installation; in any other state the exception makes runUnit mark the
        // product as failed, which leads to a reinstall.
        if (changes == 0) {
            if (!product_modification::isInstalling(product.operationState)) {
                throw error_handling::TracedError(fmt::format(
                    "Installed base product for '{}' was not updated with the language change", productId.str()));
            }
            Logger::Info("Installed base product for '{}' was not updated with the language change but the product "
                         "is being installed. Proceeding as normal.",
                         productId.str());
        }
    }

    if (!product.targetBuild) {
        return;
    }
    const content_system::AvailableProductLanguages target(productId, product.targetBuild->buildId, languages);
    // Both builds share one language map, so with equal build IDs the rows were already stored
    // above. With current build 5 and target build 6, the same languages are stored a second time
    // under 6.
    if (product.targetBuild->buildId != product.currentBuild.buildId) {
        session << target;
    }
    // The new target language is changed in memory alone at this point. It reaches the database
    // when migrateModificationTarget writes the target build, which is why that step comes later
    // in the first pass.
    const Language oldTarget = product.targetBuild->language;
    product.targetBuild->language = selectedFrom(target, productId, oldTarget);
    if (product.targetBuild->language != oldTarget) {
        Logger::Info("Changed update language for product '{}' from '{}' to '{}'.", productId.str(), oldTarget.code(),
                     product.targetBuild->language.code());
    }
}

// Writes a modification target for a product that is being installed or updated. A pending install
// request without a target build is handled first, since the checks further down would skip it for
// lacking a target. Otherwise a target is stored if the operation is an install or update and the
// target build has a build ID.
void migrateModificationTarget(DatabaseSession& session, const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    if (product.installationState == ProductInstallationState::RequestInstall &&
        product.operationState == ProductOperationState::InstallPending && !product.targetBuild) {
        Logger::Info("Migrating request install hack for '{}'.", productId.str());
        // The request has no build to name, so its languages and its target are both stored under
        // build ID 0, built from the current build's DLCs and language. The two entries have to
        // use the same build ID to belong together.
        session << content_system::AvailableProductLanguages(productId, Optional<unsigned long long>(0ULL),
                                                             {{productId, {product.currentBuild.language}}});
        session << product_management::ProductModificationTarget(
            product_management::ProductBuildIdentification(productId, Optional<unsigned long long>(0ULL),
                                                           product.currentBuild.dlcs, product.currentBuild.language,
                                                           fundamentals::nullOpt, fundamentals::nullOpt),
            product.localPath);
        return;
    }
    if (!product_modification::isInstallingOrUpdating(product.operationState)) {
        Logger::Info(
            "Skipping migrating product modification target for '{}'. The product is neither being installed nor "
            "updated.",
            productId.str());
        return;
    }
    if (!product.targetBuild) {
        Logger::Warning(
            "Skipping migrating product modification target for '{}'. The product's target build is not specified.",
            productId.str());
        return;
    }
    if (!product.targetBuild->buildId) {
        Logger::Info("Not migrating product modification target for '{}' as it doesn't have a build ID. The update "
                     "job/task will assume the latest release of the product.",
                     productId.str());
        return;
    }
    Logger::Info("Migrating product modification target for '{}' to {}.", productId.str(), *product.targetBuild);
    session << product_management::ProductModificationTarget(*product.targetBuild, product.localPath);
}

// Runs the steps whose results the second pass builds on. Languages come before the modification
// target because they may change the target build's language. An exception from one step skips the
// rest for this product and is caught by runUnit.
void migrateFirstPass(DatabaseSession& session, LegacyProduct& product)
{
    migrateProductName(session, product);
    migrateLanguages(session, product);
    Logger::Info("Migrating product state for '{}'.", product.productId().str());
    session << product_modification::ProductState(product.productId(), product.installationState,
                                                  product.operationState);
    migrateModificationTarget(session, product);
}

product_management::InstalledProduct::InstallationDate nowInSeconds()
{
    // The cast drops the fraction, so 12.9 seconds becomes 12.
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Brings the installed record in line with the legacy product. A product that is not installed is
// removed from the records. For an installed one, build, path and settings come from the legacy
// data, while an existing record keeps its generation, configuration and installation date.
// Without an existing record, the latest generation, the legacy configuration and the current time
// are used.
void migrateInstalledProduct(DatabaseSession& session, const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    product_management::InstalledProducts& installed = product_management::InstalledProducts::Instance();
    Logger::Info("Migrating installed product for '{}'.", productId.str());
    if (product.installationState == ProductInstallationState::None) {
        Logger::Info("Product '{}' is not installed. Removing from installed products (if exists).", productId.str());
        if (installed.hasProduct(productId)) {
            // The lock is a named local so that it is held until remove has returned.
            const product_management::ProductLock lock =
                product_management::ProductLocker::Instance().lock(productId, "migrateInstalledProduct -- remove");
            installed.remove(productId, lock, session);
        }
        return;
    }
    Logger::Info("Product '{}' is installed. Proceeding with migration.", productId.str());
    // Read before the store below, so the later comparison sees the installation id the record had
    // at the start.
    const Optional<product_management::InstalledProduct> existing = installed.tryProduct(productId);
    const product_management::InstalledProduct record =
        existing ? product_management::InstalledProduct(product.currentBuild, existing->generation(), product.localPath,
                                                        product.settings, existing->configuration,
                                                        product.installationId, existing->installationDate())
                 : product_management::InstalledProduct(
                       product.currentBuild, product_management::InstalledProduct::latestGeneration, product.localPath,
                       product.settings, product.configuration,
                       Optional<product_management::InstalledProduct::InstallationDate>(nowInSeconds()));
    if (!existing) {
        Logger::Info("The product '{}' is not found in the database, assumed to have been imported without any game "
                     "files.",
                     productId.str());
    }
    const product_management::ProductLock lock =
        product_management::ProductLocker::Instance().lock(productId, "migrateInstalledProduct -- store");
    installed.store(record, lock, session);
    // If the row holds id 7 and the legacy product 9, the store leaves 7 in place and this UPDATE
    // sets 9. Equal ids need no write, and neither does a product that had no record before.
    if (existing && existing->installationId() != product.installationId) {
        // The record's store keeps the installation id a row has; the legacy one is the id the
        // game's own files and the backend know.
        const std::uint64_t installationId = product.installationId;
        const std::uint64_t number = productId.asNumber();
        sql_fundamentals::WriteStatement statement(session);
        statement << "UPDATE InstalledBaseProducts SET installationId = :installationId WHERE productId = :productId;",
            bind(installationId), bind(number), sql_fundamentals::now;
    }
}

// An empty value stays empty, meaning no such sync is recorded. A value of 90 becomes the time
// point 90 seconds after the clock's epoch.
Optional<cloud_storage::CloudSynchronization::TimePoint> syncTime(const Optional<std::int32_t>& seconds)
{
    return seconds.map(
        [](std::int32_t value) { return cloud_storage::CloudSynchronization::TimePoint(std::chrono::seconds(value)); });
}

// Relies on migrateInstalledProduct having run for the same product just before, since it fetches
// the record from InstalledProducts. If that call threw, this one is not reached.
void migrateCloudSynchronization(DatabaseSession& session, const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    if (product.installationState == ProductInstallationState::None) {
        Logger::Info("Skipping migrating cloud synchronization for '{}'. The product is not installed.",
                     productId.str());
        return;
    }
    const product_management::InstalledProduct record =
        product_management::InstalledProducts::Instance().product(productId);
    // Cloud support is judged by the installed record and not by the legacy object, because the
    // two configurations can differ when a record existed before the migration.
    if (!record.configuration.isCloudSavesSupported()) {
        Logger::Info("Skipping migrating cloud synchronization for '{}'. The product does not support cloud saves.",
                     productId.str());
        return;
    }
    Logger::Info("Migrating cloud synchronization for '{}'.", productId.str());
    session << cloud_storage::CloudSynchronization(productId, syncTime(product.lastSyncFailure),
                                                   syncTime(product.lastSyncSuccess));
}

// Clears what a partly finished migration may have left behind, so that the product can be added
// afresh by addFailedProductToInstall. It works through its own database handle, as the calling
// migration has given up its write lock by then.
void removeFailedProductFromDb(const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    TolvanDb database("removeFailedProductFromDb");
    DatabaseSession& session = database.session();
    product_management::InstalledProducts& installed = product_management::InstalledProducts::Instance();
    if (installed.hasProduct(productId)) {
        const product_management::ProductLock lock =
            product_management::ProductLocker::Instance().lock(productId, "removeFailedProductFromDb");
        installed.remove(productId, lock, session);
    }
    // These three objects are built from little more than the product id and serve as keys for
    // finding and deleting their entries.
    const product_management::ProductModificationTarget target(productId);
    const content_system::AvailableProductLanguages languages(productId, product.currentBuild.buildId);
    const product_modification::ProductState state(productId);
    for (const sql_fundamentals::Entity* entity :
         std::initializer_list<const sql_fundamentals::Entity*>{&target, &languages, &state}) {
        // The failure may have come at any step, so each entry may or may not exist and is looked
        // up before it is deleted.
        if (sql_fundamentals::hasEntry(session, *entity)) {
            sql_fundamentals::deleteEntry(session, *entity);
        }
    }
    database.release();
}

// Prefers the mini-manifest found in the installation folder. If that cannot be loaded, it puts
// together minimal contents from the legacy product, with the best name available: the one in
// Products, or else the id, so product 42 without a stored name is called "42".
offline_products::MiniManifestContents failedProductContents(const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    try {
        return offline_products::MiniManifestContents(product.localPath, productId, false);
    } catch (const std::exception& error) {
        Logger::Error("Failed to load mini-manifest for product '{}': {}", productId.str(),
                      error_handling::shortErrorMessage(error));
    }
    std::string name = productId.str();
    {
        TolvanDb database("loadMiniManifestForFailedProduct");
        // Nullable because migrateOneProductName stores NULL for a blank name. It also stays null
        // when there is no row for the id, and both cases fall back to the id.
        Poco::Nullable<std::string> stored;
        sql_fundamentals::ReadStatement statement(database.session());
        const std::uint64_t number = productId.asNumber();
        statement >> "SELECT name FROM Products WHERE id = ?;", bind(number), into(stored), sql_fundamentals::now;
        if (!stored.isNull() && !stored.value().empty()) {
            name = stored.value();
        }
        database.release();
    }
    return offline_products::MiniManifestContents(productId, product.localPath, {}, product.currentBuild.language, name,
                                                  {}, fundamentals::nullOpt);
}

// The order matters: leftovers are removed first, then the contents are gathered, and after that
// the product is added. The database handle is opened after failedProductContents, which may open
// and release one of its own.
void addFailedProductToInstall(const LegacyProduct& product)
{
    const ProductId& productId = product.productId();
    removeFailedProductFromDb(product);
    Logger::Info("Adding product '{}' to be installed because it failed to be migrated.", productId.str());
    const offline_products::MiniManifestContents contents = failedProductContents(product);
    TolvanDb database("addFailedProductToInstall");
    // Stored settings take precedence, so a branch and its password chosen earlier carry over to
    // the new installation; the defaults apply when nothing is stored.
    const product_management::ProductSettings settings = product_management::ProductSettings::storedSettingsOrDefault(
        fundamentals::GameReleaseKey(productId), database.session());
    const offline_products::AddOfflineProductResult result = offline_products::addProductToInstall(
        contents, settings.selectedBranch, settings.branchPassword, database.session());
    Logger::Info("Added product '{}' to install with result '{}'.", productId.str(),
                 offline_products::AddOfflineProductResultToString(result));
    database.release();
}

// Failing to delete the file is logged as a warning and does not undo or stop the migration.
void removeIndexFile()
{
    Logger::Info("Removing index.db after migration.");
    try {
        const std::string path = product_management_legacy::index::indexDatabasePathFileName();
        std::error_code missing;
        // symlink_status does not follow links, so a link whose target is gone still counts as
        // present and is deleted. The error_code overload reports a failed query without throwing;
        // a status that cannot be determined differs from not_found, so deletion is still tried.
        if (std::filesystem::symlink_status(path, missing).type() != std::filesystem::file_type::not_found) {
            file_system::deleteFile(path);
        }
    } catch (const std::exception& error) {
        Logger::Warning("Failed to remove index.db after migration: {}", error_handling::shortErrorMessage(error));
    }
}

}  // namespace

// Takes the legacy products as a callable so that they are loaded after both databases have been
// prepared, not when the arguments are evaluated.
void migrateIndexProducts(const LegacyProductsSource& legacyProducts)
{
    Logger::Info("Starting Index to Tolvan DB migration.");
    data::initializeTolvanDb();
    product_management_legacy::index::createOrUpgradeIndexDbIfNeeded();

    const std::vector<std::shared_ptr<LegacyProduct>> products = legacyProducts();
    TolvanDb database("runIndexToTolvanDbMigration");
    DatabaseSession& session = database.session();
    session.lockWrite();

    nullZeroLanguageBuildIds(session);
    addMissingDefaultSettings(database, products);

    std::set<ProductId> failed;
    // Keeps one product's failure from stopping the others: the exception is logged and the id
    // remembered. Ids are held in a set, so a product is counted once.
    const auto runUnit = [&failed](LegacyProduct& product, const auto& work) {
        try {
            work(product);
        } catch (const std::exception& error) {
            Logger::Error("Failed migrating product '{}': {}", product.productId().str(),
                          error_handling::shortErrorMessage(error));
            failed.insert(product.productId());
        }
    };
    for (const std::shared_ptr<LegacyProduct>& product : products) {
        runUnit(*product, [&session](LegacyProduct& unit) { migrateFirstPass(session, unit); });
    }
    // Starts after the first pass has gone through the whole list. Products that failed there are
    // skipped, and one that fails here joins the same set and is reinstalled as well.
    for (const std::shared_ptr<LegacyProduct>& product : products) {
        if (failed.count(product->productId()) == 0) {
            runUnit(*product, [&session](LegacyProduct& unit) {
                migrateInstalledProduct(session, unit);
                migrateCloudSynchronization(session, unit);
            });
        }
    }

    if (failed.empty()) {
        Logger::Info("All {} products were migrated successfully.", products.size());
    } else {
        // Given up before the recovery loop, because addFailedProductToInstall writes through
        // database handles of its own.
        session.unlockWrite();
        Logger::Warning("{} out of {} products failed to be migrated. Will now add them to be reinstalled.",
                        failed.size(), products.size());
        for (const std::shared_ptr<LegacyProduct>& product : products) {
            if (failed.count(product->productId()) == 0) {
                continue;
            }
            // Each product gets its own try block, so that one failed re-add does not keep the
            // remaining products from being queued.
            try {
                addFailedProductToInstall(*product);
            } catch (const std::exception& error) {
                Logger::Error("Failed to add product '{}' to reinstall: {}", product->productId().str(),
                              error_handling::shortErrorMessage(error));
            }
        }
    }

    // Reached whether or not products failed, and placed after the recovery loop has finished with
    // the legacy objects.
    removeIndexFile();
    Logger::Info("Successfully finished Index to Tolvan DB migration.");
    // Still locked if no product failed; the recovery branch has already unlocked it, hence the
    // check.
    if (session.isWriteLocked()) {
        session.unlockWrite();
    }
    database.release();
}

void runIndexToTolvanDbMigration()
{
    // The process-wide store loads on first use, so only after the index has its current format.
    migrateIndexProducts([] { return product_management_legacy::InstalledProducts::Instance().products(); });
}

}  // namespace tolvan::data_migration::internals
