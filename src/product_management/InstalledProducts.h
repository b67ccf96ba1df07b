#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"
#include "product_management/InstalledProduct.h"

#include <map>
#include <mutex>
#include <vector>

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_management {

class ProductLock;

// The process-wide set of installed products, loaded once from the main database and kept equal
// to it: every change is written to the database before the map takes it, and only the holder of
// a product's lock may change that product. Reads hand out copies. Any thread may use it; its
// mutex is held for the whole of each operation, database work included.
class InstalledProducts : public fundamentals::Singleton<InstalledProducts, std::mutex> {
public:
    // Loads the map; a failure to open or read the database propagates.
    InstalledProducts();
    InstalledProducts(const InstalledProducts&) = delete;
    InstalledProducts& operator=(const InstalledProducts&) = delete;

    // Copies of every record, in product-id order.
    std::vector<InstalledProduct> products() const;
    // Throws ProductNotFoundError when the product is not installed.
    InstalledProduct product(const fundamentals::ProductId& productId) const;
    fundamentals::Optional<InstalledProduct> tryProduct(const fundamentals::ProductId& productId) const;
    bool hasProduct(const fundamentals::ProductId& productId) const;

    // Writes the record through the caller's session, then into the map. A first store (installation
    // id 0) assigns the installation id on `product` itself. Throws ProductLockError for a lock that
    // does not hold the product, ProductNotFoundError for a record with an installation id whose
    // product the set does not hold, and the database layer's errors; on any failure the map is
    // unchanged and none of the record's rows stays written.
    void store(const InstalledProduct& product, const ProductLock& lock, sql_fundamentals::DatabaseSession& session);
    // Deletes the product's rows through the caller's session, then its map entry. Throws as store.
    void remove(const fundamentals::ProductId& productId, const ProductLock& lock,
                sql_fundamentals::DatabaseSession& session);

    // Loads the map from the main database; a row that does not make a valid record is logged and
    // skipped (it stays in the database).
    void populateCache();

    // Empties the map and loads it again from the current main database.
    void resetForTesting();

private:
    void populateCacheLocked();

    mutable std::mutex m_mutex;
    std::map<fundamentals::ProductId, InstalledProduct> m_products;
};

}  // namespace tolvan::product_management

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::product_management::InstalledProducts, std::mutex>;
