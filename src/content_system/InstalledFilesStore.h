#pragma once

#include "content_system/InstalledFilesDeserializationFlags.h"
#include "sql_fundamentals/DatabaseErrors.h"

#include <string>

namespace tolvan::fundamentals {
class AbortSignal;
class ProductId;
}  // namespace tolvan::fundamentals

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

namespace tolvan::product_storage::tolvan_db {
class TolvanDb;
}

// The main database's record of every installed product: each installed entry with its install
// path and MD5, the chunk hashes of every physical file and the redistributable dependencies the
// product uses. Installation and updates write it; verification, repair, updates and
// uninstallation read it back.
namespace tolvan::content_system {

class ProductContents;

// No record, or more than one, exists for the product.
class HashesNotFoundError : public sql_fundamentals::GeneralDatabaseError {
public:
    explicit HashesNotFoundError(std::string message);
    HashesNotFoundError(std::string message, const std::exception& root);
};

// Replaces the record of the contents' product (base game, its DLCs and its dependencies) through
// `db`'s session, holding the session's write lock meanwhile. All or nothing: a failure leaves the
// previous record in place.
void serializeInstalledFiles(const ProductContents& contents, product_storage::tolvan_db::TolvanDb& db);

// The stored record of the product with the kinds of entries the flags select; empty contents
// when the abort signal stops the read. Throws HashesNotFoundError for a product without an
// installed row, and DatabaseDataError for stored rows that do not form a valid record.
ProductContents deserializeInstalledFiles(const fundamentals::ProductId& productId,
                                          const fundamentals::AbortSignal& abort,
                                          const InstalledFilesDeserializationFlags& flags);

// Whether the product or one of its DLCs has a stored game file; false on any failure.
bool hasInstalledProductHashes(const fundamentals::ProductId& productId);

// Deletes the record of the product and of its DLCs; global dependencies stay.
void deleteProductContents(const fundamentals::ProductId& productId);
void deleteProductContents(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId);

}  // namespace tolvan::content_system
