/*
 * Repairs product records in the Tolvan database through four separate steps, each of which opens
 * and releases its own database handle. They delete modification targets and installed products
 * whose path is not absolute, rows of products whose base record is missing, and release
 * properties with an unknown DLC flag, and they add empty configurations where none exist. Steps
 * that go product by product catch errors per product, so one bad entry does not stop the rest.
 * Ids to be deleted are read into memory before the deleting starts.
 */
#include "content_system/InstalledFilesStore.h"
#include "data_migration/internals/DatabaseMigrationSteps.h"
#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "fundamentals/PathAlgorithms.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Tribool.h"
#include "product_management/InstalledProducts.h"
#include "product_management/ProductConfiguration.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductModificationTarget.h"
#include "product_modification/ProductState.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"

#include <Poco/Data/Session.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::data_migration::internals {

namespace {

using fundamentals::ProductId;
using product_storage::tolvan_db::TolvanDb;
using service_library::Logger;
using namespace Poco::Data::Keywords;

// Installed products without an installed base record that are no DLC, and installed products
// whose parent is one of them.
constexpr const char* brokenInstalledProductsQuery =
    "WITH MissingBases AS (SELECT ip.productId FROM InstalledProducts AS ip INNER JOIN Products AS p ON p.id = "
    "ip.productId WHERE p.parentId IS NULL AND NOT EXISTS (SELECT 1 FROM InstalledBaseProducts AS ibp WHERE "
    "ibp.productId = ip.productId)) SELECT ip.productId AS brokenId FROM InstalledProducts AS ip INNER JOIN Products "
    "AS p ON p.id = ip.productId WHERE p.parentId IN (SELECT productId FROM MissingBases) OR p.id IN (SELECT "
    "productId FROM MissingBases) ORDER BY ip.productId;";

// The same for modification targets without a base target record.
constexpr const char* brokenModificationTargetsDeletion =
    "WITH MissingBaseTargets AS (SELECT mt.productId FROM ModificationTargets AS mt INNER JOIN Products AS p ON p.id "
    "= mt.productId WHERE p.parentId IS NULL AND NOT EXISTS (SELECT 1 FROM BaseModificationTargets AS bmt WHERE "
    "bmt.productId = mt.productId)), BrokenTargets AS (SELECT mt.productId FROM ModificationTargets AS mt INNER JOIN "
    "Products AS p ON p.id = mt.productId WHERE p.parentId IN (SELECT productId FROM MissingBaseTargets) OR p.id IN "
    "(SELECT productId FROM MissingBaseTargets)) DELETE FROM ModificationTargets WHERE productId IN (SELECT productId "
    "FROM BrokenTargets); SELECT CHANGES();";

// Returns a finished list, so the caller can delete targets while looping without a read still
// being open on the table.
std::vector<std::uint64_t> baseModificationTargetIds(sql_fundamentals::DatabaseSession& session)
{
    std::vector<std::uint64_t> ids;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT productId FROM BaseModificationTargets;", into(ids), sql_fundamentals::now;
    return ids;
}

// Deletes the product's target if its path is relative, such as "games/foo", and leaves an
// absolute one alone. The product state goes with it unless the product is installed, because an
// installed product still needs its state.
void removeRelativeModificationTarget(sql_fundamentals::DatabaseSession& session, const ProductId& productId)
{
    product_management::ProductModificationTarget target(productId);
    // The target holds just its key so far; this loads the stored entry, including the path tested
    // next.
    session >> target;
    if (fundamentals::path_algorithms::isAbsolute(target.installationPath)) {
        return;
    }
    Logger::Info("Path for product modification target for '{}' is not absolute: {}. Removing the entry.",
                 productId.str(), target.installationPath);
    sql_fundamentals::deleteEntry(session, target);
    const product_modification::ProductState state(productId);
    if (sql_fundamentals::hasEntry(session, state) &&
        !product_management::InstalledProducts::Instance().hasProduct(productId)) {
        Logger::Info("Removing product state for '{}' because the product is not installed.", productId.str());
        sql_fundamentals::deleteEntry(session, state);
    }
}

// Unlike the modification target case, the state is deleted without asking whether the product is
// installed, since the installed record itself is going away. The stored contents are deleted
// last.
void removeRelativeInstalledProduct(sql_fundamentals::DatabaseSession& session,
                                    const product_management::InstalledProduct& product)
{
    const ProductId& productId = product.productId();
    Logger::Info("Path for installed product '{}' is not absolute: {}. Removing the entry.", productId.str(),
                 product.installPath());
    const product_modification::ProductState state(productId);
    if (sql_fundamentals::hasEntry(session, state)) {
        sql_fundamentals::deleteEntry(session, state);
    }
    // Held until the function ends, so it also covers the deletion of the product's contents.
    const product_management::ProductLock lock =
        product_management::ProductLocker::Instance().lock(productId, "cleanUpInstalledProducts");
    product_management::InstalledProducts::Instance().remove(productId, lock, session);
    content_system::deleteProductContents(session, productId);
}

// Runs the statement once per id, so the SQL needs exactly one placeholder, which receives the id.
// An empty list does nothing.
void deleteProductRows(sql_fundamentals::DatabaseSession& session, const char* sql,
                       const std::vector<std::uint64_t>& productIds)
{
    for (const std::uint64_t productId : productIds) {
        sql_fundamentals::WriteStatement statement(session);
        statement << sql, bind(productId), sql_fundamentals::now;
    }
}

}  // namespace

// Targets are handled before installed products. If a product has a relative path in both, the
// first loop deletes the target but keeps the state, as the product still counts as installed; the
// second loop then removes the state along with the record.
void fixRelativePathsInDb()
{
    TolvanDb database("fixRelativePathsInDb");
    sql_fundamentals::DatabaseSession& session = database.session();
    for (const std::uint64_t id : baseModificationTargetIds(session)) {
        const ProductId productId(id);
        try {
            removeRelativeModificationTarget(session, productId);
        } catch (const std::exception& error) {
            Logger::Error("Failed to remove product modification target for '{}': {}", productId.str(),
                          error_handling::shortErrorMessage(error));
        }
    }
    for (const product_management::InstalledProduct& product :
         product_management::InstalledProducts::Instance().products()) {
        if (fundamentals::path_algorithms::isAbsolute(product.installPath())) {
            continue;
        }
        try {
            removeRelativeInstalledProduct(session, product);
        } catch (const std::exception& error) {
            Logger::Error("Failed to remove installed product '{}': {}", product.productId().str(),
                          error_handling::shortErrorMessage(error));
        }
    }
    database.release();
}

// Removes installed products whose base record is missing, together with their DLCs. If product 10
// has no parent and no InstalledBaseProducts row, and 11 has 10 as its parent, both are removed,
// while 21 with the intact parent 20 stays.
void removeMissingBaseProducts()
{
    Logger::Info("Starting missing installed base products migration.");
    TolvanDb database("removeMissingBaseProducts");
    sql_fundamentals::DatabaseSession& session = database.session();
    std::vector<std::uint64_t> brokenIds;
    {
        // The block ends the read before the same tables are written to.
        sql_fundamentals::ReadStatement statement(session);
        statement >> brokenInstalledProductsQuery, into(brokenIds), sql_fundamentals::now;
    }
    session.lockWrite();
    if (!brokenIds.empty()) {
        Logger::Info("Removing missing installed base products '{}'.",
                     fundamentals::string_algorithms::join(brokenIds.begin(), brokenIds.end(), "', '"));
        // Products comes last, so that no row in the other two tables is left pointing to a
        // product deleted here. Targets have to be deleted by id at this point, because the query
        // further down joins Products and could no longer find them.
        deleteProductRows(session, "DELETE FROM InstalledProducts WHERE productId = :productIds;", brokenIds);
        deleteProductRows(session, "DELETE FROM ModificationTargets WHERE productId = :productIds;", brokenIds);
        deleteProductRows(session, "DELETE FROM Products WHERE id = :productIds;", brokenIds);
        Logger::Info("Finished removing missing installed base products.");
    }
    std::size_t removedTargets = 0;
    {
        // Runs even when no broken installed product was found, since a target can lack its base
        // record without the product being installed. The count covers this statement's deletions
        // and not the targets deleted by id above.
        sql_fundamentals::WriteStatement statement(session);
        statement << brokenModificationTargetsDeletion, into(removedTargets), sql_fundamentals::now;
    }
    Logger::Info("Removed {} missing base modification targets.", removedTargets);
    Logger::Info("Finished missing installed base products migration.");
    database.release();
}

void removeUnknownIsDlc()
{
    TolvanDb database("RemoveUnknownIsDlc");
    sql_fundamentals::DatabaseSession& session = database.session();
    try {
        // Taken inside the try block, so failing to get the write lock is logged like a failing
        // DELETE and does not reach the caller.
        session.lockWrite();
        // The column holds the flag as a number, so the enum value is converted before it is
        // bound.
        const std::int8_t unknown = fundamentals::toWeak(fundamentals::Tribool::Unknown);
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM ReleaseProperties WHERE isDlc = ?;", bind(unknown), sql_fundamentals::now;
    } catch (const std::exception& error) {
        Logger::Error("Failed to ReleaseProperties with isDlc == Unknown. Error: {}",
                      error_handling::shortErrorMessage(error));
    }
    database.release();
}

// Gives each installed product without a configuration an empty one. Existing configurations are
// not touched, so running it again adds nothing for products already handled.
void fixMissingProductConfiguration()
{
    // Taken once before the loop, so all configurations added in one run carry the same creation
    // time.
    const auto createdAt = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    TolvanDb database("fixMissingProductConfiguration");
    sql_fundamentals::DatabaseSession& session = database.session();
    for (const product_management::InstalledProduct& product :
         product_management::InstalledProducts::Instance().products()) {
        const ProductId& productId = product.productId();
        try {
            // Built from the id alone, this object serves first as the key for the lookup and
            // then, with its creation time set, as the empty entry to store.
            product_management::ProductConfiguration configuration(productId);
            if (sql_fundamentals::hasEntry(session, configuration)) {
                Logger::Debug("Product '{}' already has a product configuration. Skipping.", productId.str());
                continue;
            }
            Logger::Info("Storing empty product configuration for '{}'.", productId.str());
            configuration.createdAt = createdAt;
            session << configuration;
        } catch (const std::exception& error) {
            Logger::Error("Failed to fix missing product configuration for '{}': {}", productId.str(),
                          error_handling::shortErrorMessage(error));
        }
    }
    database.release();
}

}  // namespace tolvan::data_migration::internals
