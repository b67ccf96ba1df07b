#include "product_management/InstalledProducts.h"

#include "fundamentals/SingletonInstance.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management/internals/StoreLockCheck.h"
#include "product_storage/TolvanDb.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/internals/Savepoint.h"

#include <Poco/Data/Row.h>
#include <fmt/format.h>

#include <exception>
#include <functional>
#include <mutex>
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

// Commits a store's or a removal's group of writes and the transaction of the lock taken for it,
// after the map took the change (which is announced at the commit). On a failure nothing of it is
// on disk: `restore` gives the map back what it held, and the failure goes on.
void commitWithTheMap(sql_fundamentals::internals::Savepoint& group,
                      fundamentals::Optional<sql_fundamentals::DatabaseSessionLockGuard>& writeLock, std::mutex& mutex,
                      const std::function<void()>& restore)
{
    try {
        group.release();
        if (writeLock) {
            writeLock->release();
        }
    } catch (...) {
        const std::lock_guard<std::mutex> guard(mutex);
        restore();
        throw;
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
    // The product's lock keeps every other writer of this product away, so the map's mutex is held
    // only around the map: held across a database write, it would be taken before the session's
    // write lock here and after it by the tasks that read the map inside their own transactions.
    const unsigned long long installationId = product.installationId();
    bool wasHeld = false;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        wasHeld = m_products.contains(productId);
    }
    if (installationId != 0 && !wasHeld) {
        throw ProductNotFoundError(productId,
                                   "Failed to locate the installed product to update in memory and database.");
    }
    // Written in a group of its own under the write lock, so that the change is announced when
    // that commits, after the map holds it: a reader of the map that is told of it finds it there.
    auto writeLock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("InstalledProducts store", session);
    sql_fundamentals::internals::Savepoint group(session, "installed_products_store");
    session << product;
    fundamentals::Optional<InstalledProduct> stored;
    if (installationId == 0 && wasHeld) {
        // A record without an installation id updated a held product; the database has the whole truth.
        InstalledProduct whole(productId);
        session >> whole;
        stored = std::move(whole);
    }
    fundamentals::Optional<InstalledProduct> before;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const InstalledProduct& held = stored ? *stored : product;
        if (const auto found = m_products.find(productId); found != m_products.end()) {
            before = found->second;
            found->second = held;
        } else {
            m_products.emplace(productId, held);
        }
    }
    commitWithTheMap(group, writeLock, m_mutex, [this, &productId, &before] {
        if (before) {
            m_products.insert_or_assign(productId, *before);
        } else {
            m_products.erase(productId);
        }
    });
}

void InstalledProducts::remove(const ProductId& productId, const ProductLock& lock,
                               sql_fundamentals::DatabaseSession& session)
{
    if (!ProductLocker::Instance().verifyLock(lock, productId)) {
        throw ProductLockError(fmt::format("An invalid lock was provided when removing an installed product. The lock "
                                           "{} (ID: {}) for product '{}' is not valid.",
                                           lock.name(), lock.lockId().toString(), productId.str()));
    }
    fundamentals::Optional<InstalledProduct> held;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        if (const auto found = m_products.find(productId); found != m_products.end()) {
            held = found->second;
        }
    }
    if (!held) {
        throw ProductNotFoundError(productId, "Failed to locate the installed product to remove.");
    }
    // Deleted outside the map's mutex, as stores are (see there); the product's lock keeps the
    // entry as it was read. As there, the removal is announced once the map no longer holds it.
    auto writeLock = sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("InstalledProducts remove", session);
    sql_fundamentals::internals::Savepoint group(session, "installed_products_remove");
    sql_fundamentals::deleteEntry(session, *held);
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_products.erase(productId);
    }
    commitWithTheMap(group, writeLock, m_mutex,
                     [this, &productId, &held] { m_products.insert_or_assign(productId, *held); });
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

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::product_management::InstalledProducts, std::mutex>;
