#pragma once

namespace tolvan::product_storage::tolvan_db {
class TolvanDb;
}

namespace TolvanClient::internals {

// One product's transaction on a main-database connection kept for a whole set of products, so
// that the schema is read and the queries compiled once for the set instead of once per product.
// Begins the transaction at construction; commit() keeps its work. Going uncommitted (an early
// return, an exception) rolls it back, named in a Warning when it holds changes, and clears the
// failure the session recorded: nothing of a product that failed half way reaches the next one.
class ProductTransaction {
public:
    explicit ProductTransaction(tolvan::product_storage::tolvan_db::TolvanDb& database);
    ProductTransaction(const ProductTransaction&) = delete;
    ProductTransaction& operator=(const ProductTransaction&) = delete;
    // Never throws: a failed roll-back is logged.
    ~ProductTransaction();

    // Commits; a failed commit is rolled back and thrown, as the connection's release() does.
    void commit();

private:
    tolvan::product_storage::tolvan_db::TolvanDb& m_database;
    bool m_committed = false;
};

}  // namespace TolvanClient::internals
