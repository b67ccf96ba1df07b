#include "website_data_legacy/ProductDetailsStorage.h"

#include "error_handling/TracedError.h"
#include "fundamentals/EnumTraits.h"
#include "preferences/StoragePath.h"
#include "product_storage/TolvanDb.h"
#include "service_library/EnvironmentSettings.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseSessionLockGuard.h"
#include "sql_fundamentals/LanguageRows.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "website_data_legacy/ProductDetailsParsingError.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/SQLite/Utility.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

namespace tolvan::website_data_legacy {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

Poco::Int64 storedProductNumber(const fundamentals::ProductId& productId)
{
    return static_cast<Poco::Int64>(sql_fundamentals::unsignedToSignedInt64(productId.asNumber()));
}

// One statement straight on the session's connection: a record is a handful of statements, and
// the general statement's own work would cost many times SQLite's. Failures throw the database
// library's exceptions (a locked database its own type, which the session's streams retry).
class ProductDetailsStatement {
public:
    ProductDetailsStatement(Poco::Data::Session& session, const char* sql)
        : m_connection(Poco::Data::SQLite::Utility::dbHandle(session))
    {
        check(sqlite3_prepare_v2(m_connection, sql, -1, &m_statement, nullptr));
    }
    ~ProductDetailsStatement() { sqlite3_finalize(m_statement); }
    ProductDetailsStatement(const ProductDetailsStatement&) = delete;
    ProductDetailsStatement& operator=(const ProductDetailsStatement&) = delete;

    ProductDetailsStatement& bindNumber(int index, Poco::Int64 value)
    {
        check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    ProductDetailsStatement& bindText(int index, const fundamentals::Optional<std::string>& text)
    {
        check(
            text ? sqlite3_bind_text(m_statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT)
                 : sqlite3_bind_null(m_statement, index));
        return *this;
    }
    ProductDetailsStatement& bindFlag(int index, const fundamentals::Optional<bool>& flag)
    {
        check(flag ? sqlite3_bind_int(m_statement, index, *flag ? 1 : 0) : sqlite3_bind_null(m_statement, index));
        return *this;
    }
    // Whether a row came; after a row the statement is reset before it is bound again.
    bool step()
    {
        const int code = sqlite3_step(m_statement);
        if (code == SQLITE_ROW) {
            return true;
        }
        try {
            check(code);
        } catch (...) {
            // Ready to be bound again.
            sqlite3_reset(m_statement);
            throw;
        }
        return false;
    }
    void reset() { sqlite3_reset(m_statement); }

    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    Poco::Int64 number(int column) const { return sqlite3_column_int64(m_statement, column); }
    fundamentals::Optional<std::string> text(int column) const
    {
        if (isNull(column)) {
            return fundamentals::nullOpt;
        }
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    fundamentals::Optional<bool> flag(int column) const
    {
        return isNull(column) ? fundamentals::Optional<bool>() : fundamentals::Optional<bool>(number(column) != 0);
    }

private:
    void check(int code) const
    {
        if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
            Poco::Data::SQLite::Utility::throwException(m_connection, code);
        }
    }

    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

// The language's id in the language table; a code without a row is a database error rather than
// an id nobody knows.
unsigned char storedLanguageId(Poco::Data::Session& session, const fundamentals::language::Language& language)
{
    ProductDetailsStatement select(session, "SELECT id FROM Languages WHERE code=?;");
    select.bindText(1, language.code());
    if (!select.step()) {
        throw sql_fundamentals::GeneralDatabaseError("No language with code '" + language.code() +
                                                     "' in the database.");
    }
    const Poco::Int64 id = select.number(0);
    if (id < 0 || id > 255) {
        throw sql_fundamentals::GeneralDatabaseError("Reading from column 'id' failed.");
    }
    return static_cast<unsigned char>(id);
}

// The stored record of one product and language, read from the product details view on a
// statement prepared once per call; every reader of stored records shares it.
constexpr const char* storedDetailsSelect =
    "SELECT stored_at, title, links, images, availableLanguages, downloads, dlcDownloads, description, "
    "relatedProducts, dlcs, screenshots, videos, changelog, isPreorder, releaseDate, slug, "
    "contentSystemCompatibility FROM [Product Details View] WHERE productId = ? AND is_production = ? AND "
    "languageId = ?;";

// The current row of a session's cached query, read as ProductDetailsStatement reads its own.
class PreparedDetailsRow {
public:
    explicit PreparedDetailsRow(const sql_fundamentals::internals::PreparedQuery& query) : m_query(query) {}

    Poco::Int64 number(int column) const { return m_query.readInt64(at(column)); }
    fundamentals::Optional<std::string> text(int column) const
    {
        if (m_query.isNull(at(column))) {
            return fundamentals::nullOpt;
        }
        return m_query.readText(at(column));
    }
    fundamentals::Optional<bool> flag(int column) const
    {
        return m_query.isNull(at(column)) ? fundamentals::Optional<bool>()
                                          : fundamentals::Optional<bool>(number(column) != 0);
    }

private:
    static sql_fundamentals::internals::PreparedQuery::Column at(int column) { return {column}; }

    const sql_fundamentals::internals::PreparedQuery& m_query;
};

// The language's id as storedLanguageId reads it, on the session's cached query: a cache check
// and its read are two lookups each, and compiling their statements anew cost more than both.
unsigned char preparedLanguageId(sql_fundamentals::DatabaseSession& session,
                                 const fundamentals::language::Language& language)
{
    static const std::string sql = "SELECT id FROM Languages WHERE code=?;";
    auto& select = session.preparedQuery(sql);
    const sql_fundamentals::internals::QueryResetGuard resetAfterwards(select);
    select.bind(1, language.code());
    if (!select.step()) {
        throw sql_fundamentals::GeneralDatabaseError("No language with code '" + language.code() +
                                                     "' in the database.");
    }
    const Poco::Int64 id = select.readInt64(sql_fundamentals::internals::PreparedQuery::Column{0});
    if (id < 0 || id > 255) {
        throw sql_fundamentals::GeneralDatabaseError("Reading from column 'id' failed.");
    }
    return static_cast<unsigned char>(id);
}

// The record of the select's current row.
template <typename Row>
ProductDetails storedDetailsOfRow(const Row& select, const fundamentals::ProductId& productId,
                                  const fundamentals::language::Language& language)
{
    ProductDetails details(productId, language,
                           std::chrono::system_clock::time_point(std::chrono::minutes(select.number(0))));
    details.title = select.text(1);
    details.links = select.text(2);
    details.images = select.text(3);
    details.availableLanguages = select.text(4);
    details.downloads = select.text(5);
    details.dlcDownloads = select.text(6);
    details.description = select.text(7);
    details.relatedProducts = select.text(8);
    details.dlcs = select.text(9);
    details.screenshots = select.text(10);
    details.videos = select.text(11);
    details.changelog = select.text(12);
    details.isPreorder = select.flag(13);
    details.releaseDate = select.text(14);
    details.slug = select.text(15);
    details.contentSystemCompatibility = select.text(16);
    return details;
}

// A record read through the session's stream as any record is (the same retries and errors), but
// on the session's cached queries: pages and jobs check and read the cache by the thousand, and
// compiling the statements anew cost more than the reads themselves.
struct CachedDetailsRead {
    sql_fundamentals::DatabaseSession& session;
    ProductDetails& details;
};

Poco::Data::Session& operator>>(Poco::Data::Session& session, CachedDetailsRead& read)
{
    ProductDetails& details = read.details;
    try {
        const bool production = service_library::EnvironmentSettings::IsProduction();
        const std::uint8_t language = preparedLanguageId(read.session, details.language);
        static const std::string sql = storedDetailsSelect;
        auto& select = read.session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard resetAfterwards(select);
        if (!select.bind(1, details.productId.asNumber()).bind(2, production).bind(3, language).step()) {
            throw sql_fundamentals::GeneralDatabaseError("Product Details for " + details.productId.str() +
                                                         " not found in DB.");
        }
        details = storedDetailsOfRow(PreparedDetailsRow(select), details.productId, details.language);
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Reading product details from DB failed for " + details.productId.str() + ".", error);
    }
    return session;
}

std::string productTypeText(fundamentals::ProductType type)
{
    std::ostringstream text;
    text << type;
    return text.str();
}

Poco::Int64 storedMinutes(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::minutes>(time.time_since_epoch()).count();
}

std::string storageFolderFile(const char* name)
{
    // The folder of the main database, so that the migration finds the old files beside it.
    return (std::filesystem::path(preferences::StoragePath::storagePath()) / name).string();
}

}  // namespace

ProductDetails::ProductDetails(const fundamentals::ProductId& productId_,
                               const fundamentals::language::Language& language_, Poco::Data::Row& row)
    : ProductDetails(productId_, language_, std::chrono::system_clock::time_point())
{
    using sql_fundamentals::optionals::readNullableColumn;
    storedAt = sql_fundamentals::readColumn<TimePoint, std::chrono::minutes>(row, "stored_at");
    title = readNullableColumn<std::string>(row, "title");
    links = readNullableColumn<std::string>(row, "links");
    images = readNullableColumn<std::string>(row, "images");
    availableLanguages = readNullableColumn<std::string>(row, "availableLanguages");
    downloads = readNullableColumn<std::string>(row, "downloads");
    dlcDownloads = readNullableColumn<std::string>(row, "dlcDownloads");
    description = readNullableColumn<std::string>(row, "description");
    relatedProducts = readNullableColumn<std::string>(row, "relatedProducts");
    dlcs = readNullableColumn<std::string>(row, "dlcs");
    screenshots = readNullableColumn<std::string>(row, "screenshots");
    videos = readNullableColumn<std::string>(row, "videos");
    changelog = readNullableColumn<std::string>(row, "changelog");
    isPreorder = readNullableColumn<bool>(row, "isPreorder");
    releaseDate = readNullableColumn<std::string>(row, "releaseDate");
    slug = readNullableColumn<std::string>(row, "slug");
    contentSystemCompatibility = readNullableColumn<std::string>(row, "contentSystemCompatibility");
}

struct ProductDetailsWriter::Statements {
    explicit Statements(Poco::Data::Session& session)
        : savepoint(session, "SAVEPOINT productDetailsWrite;"), rollBack(session, "ROLLBACK TO productDetailsWrite;"),
          release(session, "RELEASE productDetailsWrite;"), language(session, "SELECT id FROM Languages WHERE code=?;"),
          product(session, " INSERT OR IGNORE INTO Products (id) VALUES (?); "),
          limited(session, "INSERT OR REPLACE INTO LimitedDetails (productId, languageId, is_production, stored_at, "
                           "title, links, images) VALUES (?, ?, ?, ?, ?, ?, ?); "),
          limitedId(session,
                    " SELECT id FROM LimitedDetails  WHERE productId = ? AND is_production = ? AND languageId = ?; "),
          sections(session, " INSERT OR REPLACE INTO Details  (limitedDetailsId, availableLanguages, downloads, "
                            "dlcDownloads,  relatedProducts, dlcs, screenshots, videos, changelog, isPreorder, "
                            "releaseDate,  description, slug, contentSystemCompatibility)  VALUES (?, ?, ?, ?, ?, ?, "
                            "?, ?, ?, ?, ?, ?, ?, ?); ")
    {
    }

    static void run(ProductDetailsStatement& statement)
    {
        statement.step();
        statement.reset();
    }

    // The language's id in the language table; a code without a row is a database error rather
    // than an id nobody knows.
    Poco::Int64 languageId(const fundamentals::language::Language& code)
    {
        language.reset();
        if (!language.bindText(1, code.code()).step()) {
            throw sql_fundamentals::GeneralDatabaseError("No language with code '" + code.code() +
                                                         "' in the database.");
        }
        const Poco::Int64 id = language.number(0);
        language.reset();
        if (id < 0 || id > 255) {
            throw sql_fundamentals::GeneralDatabaseError("Reading from column 'id' failed.");
        }
        return id;
    }

    void write(const ProductDetails& details)
    {
        const Poco::Int64 production = service_library::EnvironmentSettings::IsProduction() ? 1 : 0;
        const Poco::Int64 languageNumber = languageId(details.language);
        const Poco::Int64 productNumber = storedProductNumber(details.productId);
        run(product.bindNumber(1, productNumber));
        run(limited.bindNumber(1, productNumber)
                .bindNumber(2, languageNumber)
                .bindNumber(3, production)
                .bindNumber(4, storedMinutes(details.storedAt))
                .bindText(5, details.title)
                .bindText(6, details.links)
                .bindText(7, details.images));
        if (!details.hasExtendedProperties()) {
            return;
        }
        limitedId.reset();
        if (!limitedId.bindNumber(1, productNumber).bindNumber(2, production).bindNumber(3, languageNumber).step()) {
            throw sql_fundamentals::GeneralDatabaseError("The row just written is missing.");
        }
        const Poco::Int64 rowId = limitedId.number(0);
        limitedId.reset();
        run(sections.bindNumber(1, rowId)
                .bindText(2, details.availableLanguages)
                .bindText(3, details.downloads)
                .bindText(4, details.dlcDownloads)
                .bindText(5, details.relatedProducts)
                .bindText(6, details.dlcs)
                .bindText(7, details.screenshots)
                .bindText(8, details.videos)
                .bindText(9, details.changelog)
                .bindFlag(10, details.isPreorder)
                .bindText(11, details.releaseDate)
                .bindText(12, details.description)
                .bindText(13, details.slug)
                .bindText(14, details.contentSystemCompatibility));
    }

    ProductDetailsStatement savepoint;
    ProductDetailsStatement rollBack;
    ProductDetailsStatement release;
    ProductDetailsStatement language;
    ProductDetailsStatement product;
    ProductDetailsStatement limited;
    ProductDetailsStatement limitedId;
    ProductDetailsStatement sections;
};

ProductDetailsWriter::ProductDetailsWriter(Poco::Data::Session& session) : m_session(session) {}

ProductDetailsWriter::~ProductDetailsWriter() = default;

void ProductDetailsWriter::write(const ProductDetails& details)
{
    if (details.productType != fundamentals::ProductType::Game) {
        service_library::Logger::Warning("Skipped serializing product details of '{}' because its type is: '{}'.",
                                         details.productId.str(), productTypeText(details.productType));
        return;
    }
    try {
        if (!m_statements) {
            m_statements = std::make_unique<Statements>(m_session);
        }
        // One record is written whole or not at all: a write that fails half way must not leave
        // a row whose sections were dropped in place of the good one.
        Statements::run(m_statements->savepoint);
        try {
            m_statements->write(details);
        } catch (...) {
            m_statements->limitedId.reset();
            m_statements->language.reset();
            Statements::run(m_statements->rollBack);
            Statements::run(m_statements->release);
            throw;
        }
        Statements::run(m_statements->release);
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Serializing product details to DB failed for " + details.productId.str() + ".", error);
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Serializing product details to DB failed for " + details.productId.str() + ".", error);
    }
}

Poco::Data::Session& operator<<(Poco::Data::Session& session, const ProductDetails& details)
{
    ProductDetailsWriter(session).write(details);
    return session;
}

Poco::Data::Session& operator<<(Poco::Data::Session& session, const ProductDetailsWrite& write)
{
    write.writer.write(write.details);
    return session;
}

Poco::Data::Session& operator>>(Poco::Data::Session& session, ProductDetails& details)
{
    const std::string failure = "Reading product details from DB failed for " + details.productId.str() + ".";
    try {
        const Poco::Int64 production = service_library::EnvironmentSettings::IsProduction() ? 1 : 0;
        const Poco::Int64 language = storedLanguageId(session, details.language);
        ProductDetailsStatement select(session, storedDetailsSelect);
        if (!select.bindNumber(1, storedProductNumber(details.productId))
                 .bindNumber(2, production)
                 .bindNumber(3, language)
                 .step()) {
            throw sql_fundamentals::GeneralDatabaseError("Product Details for " + details.productId.str() +
                                                         " not found in DB.");
        }
        details = storedDetailsOfRow(select, details.productId, details.language);
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError(failure, error);
    }
    return session;
}

Poco::Data::Row& operator>>(Poco::Data::Row& row, ProductDetails& details)
{
    try {
        details = ProductDetails(details.productId, details.language, row);
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Reading product details from DB failed for " + details.productId.str() + ".", error);
    }
    return row;
}

ProductDetails storedProductDetails(sql_fundamentals::DatabaseSession& session,
                                    const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language)
{
    ProductDetails details(productId, language, std::chrono::system_clock::now());
    CachedDetailsRead read{session, details};
    session >> read;
    return details;
}

ProductDetails storedProductDetails(const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language, const std::string& sessionName)
{
    product_storage::tolvan_db::TolvanDb database(sessionName);
    ProductDetails details = storedProductDetails(database.session(), productId, language);
    database.release();
    return details;
}

std::map<fundamentals::ProductId, ProductDetails>
storedProductDetailsOf(sql_fundamentals::DatabaseSession& session, const std::set<fundamentals::ProductId>& productIds,
                       const fundamentals::language::Language& language)
{
    std::map<fundamentals::ProductId, ProductDetails> stored;
    if (productIds.empty()) {
        return stored;
    }
    try {
        const Poco::Int64 production = service_library::EnvironmentSettings::IsProduction() ? 1 : 0;
        const Poco::Int64 languageId = storedLanguageId(session, language);
        ProductDetailsStatement select(session, storedDetailsSelect);
        for (const fundamentals::ProductId& productId : productIds) {
            select.reset();
            if (!select.bindNumber(1, storedProductNumber(productId))
                     .bindNumber(2, production)
                     .bindNumber(3, languageId)
                     .step()) {
                continue;
            }
            stored.emplace(productId, storedDetailsOfRow(select, productId, language));
        }
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Reading product details from DB failed.", error);
    }
    return stored;
}

bool hasProductDetails(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                       const fundamentals::language::Language& language)
{
    try {
        const Poco::Int64 production = service_library::EnvironmentSettings::IsProduction() ? 1 : 0;
        const std::uint8_t languageId = preparedLanguageId(session, language);
        static const std::string sql =
            "SELECT 1 FROM LimitedDetails WHERE productId = ? AND is_production = ? AND languageId = ? LIMIT 1;";
        auto& select = session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard resetAfterwards(select);
        return select.bind(1, productId.asNumber()).bind(2, production == 1).bind(3, languageId).step();
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        // A language without its row has nothing stored either.
        service_library::Logger::Debug("Exception while fetching product details for {}/{} - assuming not found: {}",
                                       productId.str(), language.code(), error.what());
        return false;
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionDebug(
            error, "Exception while fetching product details for {}/{} - assuming not found", productId.str(),
            language.code());
        return false;
    } catch (const std::exception& error) {
        throw error_handling::TracedError(
            "Exception while fetching product details for " + productId.str() + "/" + language.code(), error);
    }
}

bool hasProductDetails(const fundamentals::ProductId& productId, const fundamentals::language::Language& language)
{
    try {
        product_storage::tolvan_db::TolvanDb database("hasProductDetails for " + productId.str() + "/" +
                                                      language.code());
        const bool stored = hasProductDetails(database.session(), productId, language);
        database.release();
        return stored;
    } catch (const error_handling::TracedError&) {
        throw;
    } catch (const std::exception& error) {
        throw error_handling::TracedError(
            "Exception while fetching product details for " + productId.str() + "/" + language.code(), error);
    }
}

long long removeProductDetailsOlderThan(sql_fundamentals::DatabaseSession& session,
                                        std::chrono::system_clock::time_point cutOff)
{
    try {
        const auto guard =
            sql_fundamentals::DatabaseSessionLockGuard::lockIfUnlocked("removeProductDetailsOlderThan", session);
        const bool production = service_library::EnvironmentSettings::IsProduction();
        Poco::Int64 changes = 0;
        sql_fundamentals::WriteStatement statement(session);
        statement
            << "\nDELETE FROM LimitedDetails WHERE is_production = ? AND stored_at < ?;\nSELECT CHANGES();\n\t\t\t",
            bind(production),
            sql_fundamentals::bindTimePoint<std::chrono::system_clock::time_point, std::chrono::minutes>(cutOff, ""),
            into(changes), sql_fundamentals::now;
        return changes;
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError("Deleting product details from DB failed", error);
    }
}

std::vector<ProductDetails> readProductDetailsFromStorageDb(const std::string& path)
{
    std::vector<ProductDetails> records;
    // Opening a missing file would create it, and would first wait out the whole time-out.
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing)) {
        service_library::Logger::Error("Reading Product details from {} failed: {}", path, "no such file");
        return records;
    }
    try {
        Poco::Data::SQLite::Connector::registerConnector();
        Poco::Data::Session session("SQLite", path, 60);
        Poco::Data::Statement select(session);
        select << "SELECT * FROM ProductDetails;", sql_fundamentals::now;
        Poco::Data::RecordSet rows(select);
        for (auto& row : rows) {
            Poco::JSON::Parser parser;
            const auto object = parser.parse(row["details"].convert<std::string>()).extract<Poco::JSON::Object::Ptr>();
            if (object.isNull()) {
                throw Poco::JSON::JSONException("The details are no JSON object.");
            }
            const auto storedAt = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(row["timestamp"].convert<Poco::Int64>()));
            records.emplace_back(*object, fundamentals::language::Language(row["language"].convert<std::string>()),
                                 storedAt);
        }
    } catch (const Poco::Exception& error) {
        service_library::Logger::ExceptionError(error, "Reading Product details from {} failed.", path);
    } catch (const std::exception& error) {
        service_library::Logger::Error("Reading Product details from {} failed: {}", path, error.what());
    }
    return records;
}

std::string productDetailsDbPath()
{
    return storageFolderFile("productdetails.db");
}

std::string productDetailsTestDbPath()
{
    return storageFolderFile("productdetails_test.db");
}

}  // namespace tolvan::website_data_legacy
