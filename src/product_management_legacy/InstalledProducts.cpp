/*
 * Keeps the installed products in memory and writes changes through to the product index and the
 * main database. Construction reads the index, joins each entry with its settings, mini-manifest
 * and configuration, and fills the list. Afterwards readers receive copies made under m_mutex,
 * while changes also need a product lock that the ProductLocker accepts. Storing chooses between
 * inserting and updating under one hold of the mutex, and the helpers it calls rely on that.
 */
#include "product_management_legacy/InstalledProducts.h"

#include "content_system/InstalledFilesStore.h"
#include "fundamentals/GameReleaseKey.h"
#include "fundamentals/ScopeTimer.h"
#include "fundamentals/SingletonInstance.h"
#include "product_management/ProductLocker.h"
#include "product_management/ProductManagementErrors.h"
#include "product_management_legacy/index/ProductIndex.h"
#include "product_storage/TolvanDb.h"
#include "service_library/ApplicationEnvironment.h"
#include "service_library/Logger.h"
#include "service_message_interchange/ClientServiceInterface.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_map>
#include <utility>

namespace tolvan::product_management_legacy {

using fundamentals::ProductId;
using product_management::ProductLock;
using product_management::ProductLocker;
using product_management::ProductSettings;
using service_library::Logger;

namespace {

// Checks the lock against this particular product, so a lock taken for another one does not pass.
// Callers run it before touching the list, which leaves the list unchanged when it throws.
void requireValidLock(const ProductLock& lock, const ProductId& productId)
{
    if (!ProductLocker::Instance().verifyLock(lock, productId)) {
        throw product_management::ProductLockError(
            fmt::format("Invalid lock provided with lockId {} and name {} for product {}", lock.lockId().toString(),
                        lock.name(), productId.str()));
    }
}

// Returns the error instead of throwing it, so the throw stays visible at the place that fails.
product_management::ProductNotFoundError missingProductError(const ProductId& productId)
{
    return product_management::ProductNotFoundError(
        productId, fmt::format("Product with productId {} is missing in InstalledProducts", productId.str()));
}

// Writes the index entry and the settings only. A changed configuration or mini-manifest in the
// product reaches the in-memory list but is not saved here.
void writeProduct(const InstalledProduct& product, Poco::Data::Session& indexSession,
                  sql_fundamentals::DatabaseSession& databaseSession)
{
    index::insertOrUpdateProductInIndex(product.indexEntry(), indexSession);
    databaseSession << product.settings;
}

std::unique_ptr<service_message_interchange::ClientServiceInterface> defaultClientService()
{
    return std::make_unique<service_message_interchange::ClientServiceInterface>();
}

// Every entry of the index; when the first reading fails, once more after the privileged service
// repaired the folders' rights. Nothing when the repair fails or the second reading fails too.
std::vector<index::ProductIndexEntry> readIndexEntries(const InstalledProducts::ClientServiceFactory& clientService)
{
    const fundamentals::ScopeTimer timer("InstalledProducts::InstalledProducts -- deserializing index");
    try {
        return index::deserializeIndex();
    } catch (const std::exception& error) {
        Logger::Warning("First attempt to deserialize failed; {}", error.what());
    }
    try {
        // The client is created only after the first reading failed, so a normal start never calls
        // the factory. Both calls sit inside the try block: an exception while creating the client
        // or repairing the rights also ends in an empty list.
        if (!clientService()->fixPrivileges(ApplicationEnvironment::GetApplicationSupportRootPath())) {
            return {};
        }
        return index::deserializeIndex();
    } catch (const std::exception& error) {
        Logger::Error("LoadProductsTask cannot deserialize product index - data is lost; {}", error.what());
        return {};
    }
}

}  // namespace

InstalledProducts::InstalledProducts() : InstalledProducts(ClientServiceFactory(&defaultClientService)) {}

InstalledProducts::InstalledProducts(const ClientServiceFactory& clientService)
{
    load(clientService);
}

InstalledProducts::~InstalledProducts() = default;

// Runs from the constructor, before other threads can reach the object, and therefore changes
// m_products without taking m_mutex. It works in two passes: first all candidates are built, then
// they are locked and added.
void InstalledProducts::load(const ClientServiceFactory& clientService)
{
    const fundamentals::ScopeTimer timer("InstalledProducts::InstalledProducts");
    std::vector<index::ProductIndexEntry> entries = readIndexEntries(clientService);

    product_storage::tolvan_db::TolvanDb database("InstalledProducts::InstalledProducts");
    sql_fundamentals::DatabaseSession& session = database.session();
    std::unordered_map<fundamentals::GameReleaseKey, ProductSettings> storedSettings;
    {
        const fundamentals::ScopeTimer settingsTimer(
            "InstalledProducts::InstalledProducts -- getting product settings from Tolvan DB");
        // Fetches all settings at once into a map by release key, which saves a query per product
        // in the loop below.
        storedSettings = product_management::mappedProductSettings(session);
    }
    std::set<ProductId> missingSettings;
    std::vector<InstalledProduct> candidates;
    candidates.reserve(entries.size());
    for (index::ProductIndexEntry& entry : entries) {
        const fundamentals::GameReleaseKey key(entry.productId());
        const auto stored = storedSettings.find(key);
        fundamentals::Optional<ProductSettings> settings;
        if (stored == storedSettings.end()) {
            // Remembers that these settings are only defaults, so that the second pass writes them
            // to the database.
            missingSettings.insert(entry.productId());
            settings.emplace(key);
        } else {
            settings.emplace(std::move(stored->second));
            storedSettings.erase(stored);
        }
        // Must come before the next statement, which moves the entry and its localPath away.
        offline_products::MiniManifestContents miniManifest(entry.localPath);
        // Passing the session selects the constructor that reads the configuration. A product
        // without one is still loaded, with an empty configuration.
        candidates.emplace_back(std::move(entry), std::move(miniManifest), std::move(*settings), session);
    }
    {
        // The index session is opened after all configurations have been read, and the enclosing
        // block closes it before the database is released.
        index::ProductIndexSession indexSession;
        const fundamentals::ScopeTimer populateTimer(
            "InstalledProducts::InstalledProducts -- populating installed products and writing to Db");
        for (const InstalledProduct& candidate : candidates) {
            const ProductLock lock = ProductLocker::Instance().lock(candidate.productId(), "InstalledProducts");
            // Only products without stored settings are written back. With entries 1 and 2 and
            // settings stored for 1 alone, product 1 just enters the list, while product 2 also
            // has its index entry and default settings written.
            if (missingSettings.count(candidate.productId()) != 0) {
                insert(candidate, lock, indexSession.session(), session, true);
            } else {
                requireValidLock(lock, candidate.productId());
                m_products.push_back(std::make_unique<InstalledProduct>(candidate));
            }
        }
    }
    // Reached only when every candidate has been added; an exception above leaves without this
    // call.
    database.release();
}

std::vector<std::shared_ptr<InstalledProduct>> InstalledProducts::products() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::shared_ptr<InstalledProduct>> copies;
    copies.reserve(m_products.size());
    for (const auto& product : m_products) {
        // Hands out copies, so a caller can read or change them without the mutex. Such changes
        // reach the list only through store().
        copies.push_back(std::make_shared<InstalledProduct>(*product));
    }
    return copies;
}

std::shared_ptr<InstalledProduct> InstalledProducts::product(const ProductId& productId) const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = find(productId);
    if (found == m_products.end()) {
        // An unknown product is an error here, not a null pointer.
        throw missingProductError(productId);
    }
    return std::make_shared<InstalledProduct>(**found);
}

// The answer holds only while the mutex is held. Another thread may remove the product before a
// following product() call, which then throws.
bool InstalledProducts::hasProduct(const ProductId& productId) const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return find(productId) != m_products.end();
}

// Does not take m_mutex and does not look for an existing entry. The caller must hold the mutex,
// or be the constructor, and must know that the product is absent; otherwise the list would hold
// it twice.
void InstalledProducts::insert(const InstalledProduct& product, const ProductLock& lock,
                               Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
                               const bool& write)
{
    requireValidLock(lock, product.productId());
    m_products.push_back(std::make_unique<InstalledProduct>(product));
    if (write) {
        writeProduct(product, indexSession, databaseSession);
    }
}

// Opens sessions of its own for the index and the database, and releases the database only after
// the store went through without an exception.
void InstalledProducts::store(const InstalledProduct& product, const ProductLock& lock)
{
    index::ProductIndexSession indexSession;
    product_storage::tolvan_db::TolvanDb database("InstalledProducts::store " + product.productId().str());
    store(product, lock, indexSession.session(), database.session(), true);
    database.release();
}

// The database session belongs to the caller, so it is not released here: finishing that work
// stays with the caller. Only the index session is opened and closed locally.
void InstalledProducts::store(const InstalledProduct& product, const ProductLock& lock,
                              sql_fundamentals::DatabaseSession& databaseSession)
{
    index::ProductIndexSession indexSession;
    store(product, lock, indexSession.session(), databaseSession, true);
}

void InstalledProducts::store(const InstalledProduct& product, const ProductLock& lock,
                              Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
                              const bool& write)
{
    // One guard covers both the lookup and the change, so two threads storing the same new product
    // cannot both find it missing. std::mutex is not recursive, so insert() and update() must not
    // lock it again.
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (find(product.productId()) == m_products.end()) {
        insert(product, lock, indexSession, databaseSession, write);
    } else {
        update(product, lock, indexSession, databaseSession, write);
    }
}

void InstalledProducts::update(const InstalledProduct& product, const ProductLock& lock,
                               Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
                               const bool& write)
{
    requireValidLock(lock, product.productId());
    const auto found = find(product.productId());
    if (found == m_products.end()) {
        throw missingProductError(product.productId());
    }
    // Logged before the erase below, which invalidates the iterator to the old product.
    if ((*found)->installationState != product.installationState) {
        Logger::Info("Changing state of product {} from {} to {}", product.productId().str(),
                     (*found)->installationState, product.installationState);
    }
    // Replacing moves the product to the end: updating A in A, B, C gives B, C, A. Callers of
    // products() cannot rely on a fixed order.
    m_products.erase(found);
    m_products.push_back(std::make_unique<InstalledProduct>(product));
    if (write) {
        writeProduct(product, indexSession, databaseSession);
    }
}

void InstalledProducts::remove(const ProductId& productId, const ProductLock& lock)
{
    // Checked before the lookup, so an invalid lock throws even for a product that is not in the
    // list.
    requireValidLock(lock, productId);
    {
        // The mutex guards only the change to the list; the index and content deletions below run
        // without it and do not hold up readers.
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = find(productId);
        if (found == m_products.end()) {
            // A product that is not in the list ends the call quietly, and its index entry and
            // contents are not touched.
            return;
        }
        m_products.erase(found);
    }
    index::deleteProductFromIndex(productId);
    content_system::deleteProductContents(productId);
}

// Searches linearly and takes no lock. The caller must hold m_mutex for as long as it uses the
// iterator, since an insert or erase in the vector can invalidate it.
std::vector<std::unique_ptr<InstalledProduct>>::iterator InstalledProducts::find(const ProductId& productId)
{
    return std::find_if(m_products.begin(), m_products.end(),
                        [&productId](const auto& product) { return product->productId() == productId; });
}

std::vector<std::unique_ptr<InstalledProduct>>::const_iterator InstalledProducts::find(const ProductId& productId) const
{
    return std::find_if(m_products.begin(), m_products.end(),
                        [&productId](const auto& product) { return product->productId() == productId; });
}

}  // namespace tolvan::product_management_legacy

// The one instance of the process (fundamentals/Singleton.h).
template class tolvan::fundamentals::Singleton<tolvan::product_management_legacy::InstalledProducts, std::mutex>;
