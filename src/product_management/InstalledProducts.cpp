#include "product_management/InstalledProducts.h"

#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/internals/StoreLockCheck.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"

#include <Poco/Data/Row.h>
#include <fmt/format.h>

#include <exception>
#include <typeinfo>

namespace tolvan::product_management {

using fundamentals::ProductId;

namespace {

// The product id of a row that could not be read, as far as the row tells it.
std::string installedProductRowId(Poco::Data::Row& row)
{
    try {
        return row["productId"].convert<std::string>();
    } catch (const std::exception&) {
        return "<unreadable>";
    }
}

}  // namespace

namespace internals {

void requireStoreLock(const ProductLock& lock, const ProductId& productId)
{
    if (!ProductLocker::Instance().verifyLock(lock, productId)) {
        throw ProductLockError(fmt::format(
            "An invalid lock, {} (ID: {}), was provided when storing installed product '{}' in memory and database.",
            lock.name(), lock.lockId().toString(), productId.str()));
    }
}

}  // namespace internals

InstalledProducts::InstalledProducts()
{
    populateCache();
}

std::vector<InstalledProduct> InstalledProducts::products() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<InstalledProduct> copies;
    copies.reserve(m_products.size());
    for (const auto& [productId, product] : m_products) {
        copies.push_back(product);
    }
    return copies;
}

InstalledProduct InstalledProducts::product(const ProductId& productId) const
{
    fundamentals::Optional<InstalledProduct> found = tryProduct(productId);
    if (!found) {
        throw ProductNotFoundError(productId, "Failed to locate the installed product.");
    }
    return std::move(*found);
}

fundamentals::Optional<InstalledProduct> InstalledProducts::tryProduct(const ProductId& productId) const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_products.find(productId);
    if (found == m_products.end()) {
        return {};
    }
    return found->second;
}

bool InstalledProducts::hasProduct(const ProductId& productId) const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_products.count(productId) != 0;
}

void InstalledProducts::store(const InstalledProduct& product, const ProductLock& lock,
                              sql_fundamentals::DatabaseSession& session)
{
    const ProductId& productId = product.productId();
    internals::requireStoreLock(lock, productId);
    const std::lock_guard<std::mutex> guard(m_mutex);
    const unsigned long long installationId = product.installationId();
    const auto held = m_products.find(productId);
    if (installationId != 0 && held == m_products.end()) {
        throw ProductNotFoundError(productId,
                                   "Failed to locate the installed product to update in memory and database.");
    }
    session << product;
    if (installationId != 0) {
        held->second = product;
    } else if (held != m_products.end()) {
        // A record without an installation id updated a held product; the database has the whole truth.
        InstalledProduct stored(productId);
        session >> stored;
        held->second = std::move(stored);
    } else {
        m_products.emplace(productId, product);
    }
}

void InstalledProducts::remove(const ProductId& productId, const ProductLock& lock,
                               sql_fundamentals::DatabaseSession& session)
{
    if (!ProductLocker::Instance().verifyLock(lock, productId)) {
        throw ProductLockError(fmt::format("An invalid lock was provided when removing an installed product. The lock "
                                           "{} (ID: {}) for product '{}' is not valid.",
                                           lock.name(), lock.lockId().toString(), productId.str()));
    }
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto held = m_products.find(productId);
    if (held == m_products.end()) {
        throw ProductNotFoundError(productId, "Failed to locate the installed product to remove.");
    }
    sql_fundamentals::deleteEntry(session, held->second);
    m_products.erase(held);
}

void InstalledProducts::populateCache()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    populateCacheLocked();
}

void InstalledProducts::resetForTesting()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_products.clear();
    populateCacheLocked();
}

void InstalledProducts::populateCacheLocked()
{
    product_storage::tolvan_db::TolvanDb database("InstalledProducts Load All");
    sql_fundamentals::DatabaseSession& session = database.session();
    using Trait = sql_fundamentals::EntityTrait<InstalledProduct>;
    // One unreadable row must not hide the other installed games; it stays in the database.
    sql_fundamentals::internals::forEachEntryRow(
        session, sql_fundamentals::typeName(typeid(InstalledProduct)), Trait::allEntriesSql(),
        [this, &session](Poco::Data::Row& row) {
            try {
                InstalledProduct product = Trait::toEntity(row, session);
                const ProductId productId = product.productId();
                m_products.emplace(productId, std::move(product));
            } catch (const error_handling::TracedError& error) {
                service_library::Logger::Error("Skipping the installed product '{}' that cannot be read: {}",
                                               installedProductRowId(row), error.message());
            } catch (const std::exception& error) {
                service_library::Logger::Error("Skipping the installed product '{}' that cannot be read: {}",
                                               installedProductRowId(row), error.what());
            }
        });
}

}  // namespace tolvan::product_management
