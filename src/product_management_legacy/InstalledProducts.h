#pragma once

#include "fundamentals/ProductId.h"
#include "fundamentals/Singleton.h"
#include "product_management_legacy/InstalledProduct.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Poco::Data {
class Session;
}
namespace tolvan::product_management {
class ProductLock;
}
namespace tolvan::service_message_interchange {
class ClientServiceInterface;
}
namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_management_legacy {

// The products an older client had installed: the legacy index, each product completed with its
// settings and configuration from the main database. Loaded once per process; its changes keep
// the index and the settings in step and are made only under the product's lock.
// Any thread; the list mutex guards the list. Lock order: the index guard, then the list mutex,
// then the main database's write lock.
class InstalledProducts : public fundamentals::Singleton<InstalledProducts, std::mutex> {
public:
    using ClientServiceFactory = std::function<std::unique_ptr<service_message_interchange::ClientServiceInterface>()>;

    // Loads from the index and the main database.
    InstalledProducts();
    // The same, asking the privileged service made by the factory when the index cannot be read.
    explicit InstalledProducts(const ClientServiceFactory& clientService);
    InstalledProducts(const InstalledProducts&) = delete;
    InstalledProducts& operator=(const InstalledProducts&) = delete;
    ~InstalledProducts();

    // Copies, in list order.
    std::vector<std::shared_ptr<InstalledProduct>> products() const;
    // A copy; ProductNotFoundError when the list has none.
    std::shared_ptr<InstalledProduct> product(const fundamentals::ProductId& productId) const;
    bool hasProduct(const fundamentals::ProductId& productId) const;

    // Appends without searching; with `write` the entry goes to the index and the settings to the
    // main database. Runs with the list mutex held by `store` (or before the instance is shared).
    void insert(const InstalledProduct& product, const product_management::ProductLock& lock,
                Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
                const bool& write);
    // Inserts a product the list does not hold, updates one it holds.
    void store(const InstalledProduct& product, const product_management::ProductLock& lock);
    void store(const InstalledProduct& product, const product_management::ProductLock& lock,
               sql_fundamentals::DatabaseSession& databaseSession);
    void store(const InstalledProduct& product, const product_management::ProductLock& lock,
               Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
               const bool& write);
    // Replaces the held product and moves it to the end of the list. Runs with the list mutex held
    // by `store`.
    void update(const InstalledProduct& product, const product_management::ProductLock& lock,
                Poco::Data::Session& indexSession, sql_fundamentals::DatabaseSession& databaseSession,
                const bool& write);
    // Drops the product from the list, the index and the installed-files records; nothing for an
    // absent product.
    void remove(const fundamentals::ProductId& productId, const product_management::ProductLock& lock);

private:
    void load(const ClientServiceFactory& clientService);
    std::vector<std::unique_ptr<InstalledProduct>>::iterator find(const fundamentals::ProductId& productId);
    std::vector<std::unique_ptr<InstalledProduct>>::const_iterator find(const fundamentals::ProductId& productId) const;

    std::vector<std::unique_ptr<InstalledProduct>> m_products;
    mutable std::mutex m_mutex;
};

}  // namespace tolvan::product_management_legacy

// The one instance lives in the source of the class (fundamentals/Singleton.h).
extern template class tolvan::fundamentals::Singleton<tolvan::product_management_legacy::InstalledProducts, std::mutex>;
