#pragma once

#include "product_management_legacy/index/ProductIndexEntry.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Poco::Data {
class Session;
}

// The legacy index of installed products, "index.db" in the storage folder, which clients before
// the main database kept. Every access runs inside a ProductIndexSession, which holds the one
// process-wide guard of the file for its whole life. The guard is not recursive: code that holds a
// session hands it on and never calls a function here that opens its own.
namespace tolvan::product_management_legacy::index {

inline constexpr unsigned currentIndexFormat = 10;
inline constexpr std::string_view localEndpoint = "local";
inline constexpr std::string_view remoteEndpoint = "remote";

// Held by every ProductIndexSession.
extern std::mutex indexDbGuard;

// A scope that owns the index guard and an open connection to the file (created when missing).
// Lives in one scope on one thread.
class ProductIndexSession {
public:
    // Releases the guard again when the file cannot be opened, and rethrows.
    ProductIndexSession();
    ~ProductIndexSession();
    ProductIndexSession(const ProductIndexSession&) = delete;
    ProductIndexSession& operator=(const ProductIndexSession&) = delete;

    // Throws TracedError when no connection is held.
    Poco::Data::Session& session();
    // Closes the connection, deletes the file and opens a new, empty one; the guard stays held.
    void replaceWithEmptyFile();

private:
    std::unique_lock<std::mutex> m_guard;
    std::unique_ptr<Poco::Data::Session> m_session;
};

// "index.db" in the storage folder of the preferences.
std::string indexDatabasePathFileName();
bool indexDataBaseExists();

// Each opens its own session; every failure is an IndexAccessError naming the operation.
std::vector<ProductIndexEntry> deserializeIndex();
void serializeIndexDuringInitialization(const std::vector<ProductIndexEntry>& entries);
void deleteProductFromIndex(const fundamentals::ProductId& productId);

// On the caller's session.
void insertOrUpdateProductInIndex(const ProductIndexEntry& entry, Poco::Data::Session& session);
std::uint64_t installationIdForProduct(const fundamentals::ProductId& productId, Poco::Data::Session& session);

// Brings whatever file an older client left to the current format; a file that cannot be read or
// converted ends as an empty index of the current format.
void createOrUpgradeIndexDbIfNeeded();

namespace internals {

// Drops every index table and creates the current ones; the format number is left alone.
void dropCreate(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeIndex(Poco::Data::Session& session);
void serializeIndexDuringInitialization(Poco::Data::Session& session, const std::vector<ProductIndexEntry>& entries);
void insertOrUpdateProductInIndex(Poco::Data::Session& session, const ProductIndexEntry& entry);

// The readers of the older formats; 9 reads as 8.
std::vector<ProductIndexEntry> deserializeV4Index(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeV5Index(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeV6Index(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeV7Index(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeV8Index(Poco::Data::Session& session);
std::vector<ProductIndexEntry> deserializeV9Index(Poco::Data::Session& session);

// Writes the format number and reads it back; IndexAccessError when the file does not hold it.
void stampIndexFormat(Poco::Data::Session& session, unsigned format);
// Throws IndexAccessError unless the text is a decimal product id: whatever an old file names is
// taken only in that form.
void requireProductIdText(const std::string& text, std::string_view what);

}  // namespace internals

}  // namespace tolvan::product_management_legacy::index
