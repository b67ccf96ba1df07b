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
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "website_data_legacy/ProductDetailsParsingError.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

namespace tolvan::website_data_legacy {

namespace {

using Poco::Data::Keywords::bind;
using Poco::Data::Keywords::into;
using Poco::Data::Keywords::now;
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

Poco::Int64 storedProductNumber(const fundamentals::ProductId& productId)
{
    return static_cast<Poco::Int64>(sql_fundamentals::unsignedToSignedInt64(productId.asNumber()));
}

// The language's id in the language table; a code without a row is a database error rather than
// an id nobody knows.
unsigned char storedLanguageId(Poco::Data::Session& session, const fundamentals::language::Language& language)
{
    Poco::Data::Statement statement(session);
    statement << "SELECT id FROM Languages WHERE code=?;", bind(language.code()), now;
    Poco::Data::RecordSet records(statement);
    if (records.rowCount() == 0) {
        throw sql_fundamentals::GeneralDatabaseError("No language with code '" + language.code() +
                                                     "' in the database.");
    }
    return sql_fundamentals::readColumn<std::uint8_t>(records.row(0), "id");
}

std::string productTypeText(fundamentals::ProductType type)
{
    std::ostringstream text;
    text << type;
    return text.str();
}

template <typename T>
Poco::Data::AbstractBinding::Ptr bindOptional(const fundamentals::Optional<T>& value)
{
    return sql_fundamentals::optionals::bindNullableValue(value, "");
}

void writeProductDetails(Poco::Data::Session& session, const ProductDetails& details)
{
    const bool production = service_library::EnvironmentSettings::IsProduction();
    const unsigned char languageId = storedLanguageId(session, details.language);
    const Poco::Int64 product = storedProductNumber(details.productId);
    const Poco::UInt8 language = languageId;
    Poco::Data::Statement(session) << " INSERT OR IGNORE INTO Products (id) VALUES (?); ", bind(product), now;
    Poco::Data::Statement(session)
        << "INSERT OR REPLACE INTO LimitedDetails (productId, languageId, is_production, stored_at, title, links, "
           "images) VALUES (?, ?, ?, ?, ?, ?, ?); ",
        bind(product), bind(language), bind(production),
        sql_fundamentals::bindTimePoint<TimePoint, std::chrono::minutes>(details.storedAt, ""),
        bindOptional(details.title), bindOptional(details.links), bindOptional(details.images), now;
    if (!details.hasExtendedProperties()) {
        return;
    }
    Poco::Data::Statement select(session);
    select << " SELECT id FROM LimitedDetails  WHERE productId = ? AND is_production = ? AND languageId = ?; ",
        bind(product), bind(production), bind(language), now;
    Poco::Data::RecordSet records(select);
    if (records.rowCount() == 0) {
        throw sql_fundamentals::GeneralDatabaseError("The row just written is missing.");
    }
    const auto limitedDetailsId = sql_fundamentals::readColumn<Poco::UInt64>(records.row(0), "id");
    Poco::Data::Statement(session)
        << " INSERT OR REPLACE INTO Details  (limitedDetailsId, availableLanguages, downloads, dlcDownloads,  "
           "relatedProducts, dlcs, screenshots, videos, changelog, isPreorder, releaseDate,  description, slug, "
           "contentSystemCompatibility)  VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?); ",
        bind(limitedDetailsId), bindOptional(details.availableLanguages), bindOptional(details.downloads),
        bindOptional(details.dlcDownloads), bindOptional(details.relatedProducts), bindOptional(details.dlcs),
        bindOptional(details.screenshots), bindOptional(details.videos), bindOptional(details.changelog),
        bindOptional(details.isPreorder), bindOptional(details.releaseDate), bindOptional(details.description),
        bindOptional(details.slug), bindOptional(details.contentSystemCompatibility), now;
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

Poco::Data::Session& operator<<(Poco::Data::Session& session, const ProductDetails& details)
{
    if (details.productType != fundamentals::ProductType::Game) {
        service_library::Logger::Warning("Skipped serializing product details of '{}' because its type is: '{}'.",
                                         details.productId.str(), productTypeText(details.productType));
        return session;
    }
    try {
        // One record is written whole or not at all: a write that fails half way must not leave
        // a row whose sections were dropped in place of the good one.
        Poco::Data::Statement(session) << "SAVEPOINT productDetailsWrite;", now;
        try {
            writeProductDetails(session, details);
        } catch (...) {
            Poco::Data::Statement(session) << "ROLLBACK TO productDetailsWrite;", now;
            Poco::Data::Statement(session) << "RELEASE productDetailsWrite;", now;
            throw;
        }
        Poco::Data::Statement(session) << "RELEASE productDetailsWrite;", now;
    } catch (const Poco::Exception& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Serializing product details to DB failed for " + details.productId.str() + ".", error);
    } catch (const sql_fundamentals::GeneralDatabaseError& error) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Serializing product details to DB failed for " + details.productId.str() + ".", error);
    }
    return session;
}

Poco::Data::Session& operator>>(Poco::Data::Session& session, ProductDetails& details)
{
    const std::string failure = "Reading product details from DB failed for " + details.productId.str() + ".";
    try {
        const bool production = service_library::EnvironmentSettings::IsProduction();
        const Poco::UInt8 language = storedLanguageId(session, details.language);
        const Poco::Int64 product = storedProductNumber(details.productId);
        Poco::Data::Statement select(session);
        select
            << " SELECT * FROM [Product Details View]  WHERE productId = ? AND is_production = ? AND languageId = ?; ",
            bind(product), bind(production), bind(language), now;
        Poco::Data::RecordSet records(select);
        if (records.rowCount() == 0) {
            throw sql_fundamentals::GeneralDatabaseError("Product Details for " + details.productId.str() +
                                                         " not found in DB.");
        }
        records.row(0) >> details;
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
    session >> details;
    return details;
}

ProductDetails storedProductDetails(const fundamentals::ProductId& productId,
                                    const fundamentals::language::Language& language, const std::string& reason)
{
    product_storage::tolvan_db::TolvanDb database("storedProductDetails for " + productId.str() + "/" +
                                                  language.code() + "(" + reason + ")");
    ProductDetails details = storedProductDetails(database.session(), productId, language);
    database.release();
    return details;
}

bool hasProductDetails(sql_fundamentals::DatabaseSession& session, const fundamentals::ProductId& productId,
                       const fundamentals::language::Language& language)
{
    try {
        const bool production = service_library::EnvironmentSettings::IsProduction();
        const Poco::UInt8 languageId = sql_fundamentals::readLanguageId(session, language);
        const Poco::Int64 product = storedProductNumber(productId);
        Poco::Int64 count = 0;
        Poco::Data::Statement(session)
            << " SELECT COUNT(*) FROM LimitedDetails  WHERE productId = ? AND is_production = ? AND languageId = ?; ",
            bind(product), bind(production), bind(languageId), into(count), now;
        return count != 0;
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
            into(changes), now;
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
        select << "SELECT * FROM ProductDetails;", now;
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
