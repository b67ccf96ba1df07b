#pragma once

#include "website_data_legacy/ProductDetails.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Poco::Data {
class Row;
class Session;
}  // namespace Poco::Data

namespace tolvan::sql_fundamentals {
class DatabaseSession;
}

// The product details cached in the main database, one record per product, language and
// environment (production or not): a record written in one environment is invisible in the other.
namespace tolvan::website_data_legacy {

// Writes the record (a game's only; anything else is logged and skipped). Title, links and images
// replace the key's row, which gets a new id, so sections written for an earlier record never join
// it; the sections are written only when the record has any. Database failures, and a language
// without a row in the language table (then nothing is written), throw GeneralDatabaseError.
Poco::Data::Session& operator<<(Poco::Data::Session& session, const ProductDetails& details);
// Writes records as the stream insertion does, on statements prepared once for all of them.
class ProductDetailsWriter {
public:
    explicit ProductDetailsWriter(Poco::Data::Session& session);
    ~ProductDetailsWriter();
    ProductDetailsWriter(const ProductDetailsWriter&) = delete;
    ProductDetailsWriter& operator=(const ProductDetailsWriter&) = delete;

    void write(const ProductDetails& details);

private:
    struct Statements;
    Poco::Data::Session& m_session;
    std::unique_ptr<Statements> m_statements;
};

// One record for the writer, written through a database session's stream (which retries while
// the database is locked).
struct ProductDetailsWrite {
    ProductDetailsWriter& writer;
    const ProductDetails& details;
};
Poco::Data::Session& operator<<(Poco::Data::Session& session, const ProductDetailsWrite& write);

// Reads the record of the target's product and language. No row, or a database failure, throws
// GeneralDatabaseError.
Poco::Data::Session& operator>>(Poco::Data::Session& session, ProductDetails& details);
// Replaces the target by the record of a row of the product details view, keeping its product and
// language.
Poco::Data::Row& operator>>(Poco::Data::Row& row, ProductDetails& details);

// The stored record (its storedAt is when it was stored, to the minute).
ProductDetails storedProductDetails(sql_fundamentals::DatabaseSession& session,
                                    const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language);
// The same in a unit of work of its own on the main database, in a session named `sessionName`.
ProductDetails storedProductDetails(const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language, const std::string& sessionName);

// The stored records of those of the products that have one, as storedProductDetails reads each,
// on one prepared statement (a page asks for a whole library at once). Database failures throw
// GeneralDatabaseError.
std::map<fundamentals::ProductId, ProductDetails>
storedProductDetailsOf(sql_fundamentals::DatabaseSession& session, const std::set<fundamentals::ProductId>& productIds,
                       const fundamentals::language::Language& language);

// Whether a record is stored, of any age and however little it holds. A database failure counts
// as "not stored".
bool hasProductDetails(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                       const fundamentals::language::Language& language);
bool hasProductDetails(const fundamentals::ProductId& productId, const fundamentals::language::Language& language);

// Deletes this environment's records stored before the minute of `cutOff` (the sections go with
// them) and answers how many.
long long removeProductDetailsOlderThan(sql_fundamentals::DatabaseSession& session,
                                        std::chrono::system_clock::time_point cutOff);

// The records of an old cache file, in its order, up to its first row that cannot be read (which
// is logged). Never throws for a bad file or row.
std::vector<ProductDetails> readProductDetailsFromStorageDb(const std::string& path);

// The old cache files in the storage folder: "productdetails.db" and "productdetails_test.db".
std::string productDetailsDbPath();
std::string productDetailsTestDbPath();

}  // namespace tolvan::website_data_legacy
