#include "product_management/ProductConfiguration.h"

#include "error_handling/TracedError.h"
#include "fundamentals/ToString.h"
#include "product_management/internals/ProductRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/ValueBinding.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "json/Object.h"

#include <Poco/Data/RecordSet.h>
#include <Poco/Exception.h>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ostream>

namespace tolvan::product_management {

using fundamentals::Optional;
using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

ProductConfiguration::TimePoint wholeSeconds(ProductConfiguration::TimePoint time)
{
    return ProductConfiguration::TimePoint(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()));
}

bool isJsonObject(const Poco::JSON::Object::Ptr& json, const std::string& key, const ProductId& productId)
{
    if (json.isNull()) {
        throw Poco::NullPointerException("The configuration JSON object is null");
    }
    if (!json->has(key)) {
        return false;
    }
    if (json->isObject(key)) {
        return true;
    }
    service_library::Logger::Warning("Product configuration for product '{}' has field '{}' but it's not an object: {}",
                                     productId.str(), key, fundamentals::string_algorithms::toString(*json));
    return false;
}

template <typename Part>
void checkConfigurationPart(const ProductId& productId, const Optional<Part>& part, const char* name)
{
    if (part && part->productId != productId) {
        throw error_handling::TracedError(fmt::format("Product configuration product ID mismatch: '{}' != '{}' ({})",
                                                      productId.str(), part->productId.str(), name));
    }
}

// Stores a present part, or removes the rows of an absent one.
template <typename Part>
void storeConfigurationPart(DatabaseSession& session, const ProductId& productId, const Optional<Part>& part,
                            const Part& absent)
{
    if (part) {
        session << *part;
    } else {
        sql_fundamentals::deleteEntry(session, absent);
    }
    (void)productId;
}

template <typename Part>
Optional<Part> retrieveConfigurationPart(DatabaseSession& session, Part part)
{
    if (!sql_fundamentals::hasEntry(session, part)) {
        return {};
    }
    session >> part;
    return part;
}

}  // namespace

ProductConfiguration::ProductConfiguration(ProductId productId)
    : ProductConfiguration(std::move(productId), {}, {}, {}, TimePoint())
{
}

ProductConfiguration::ProductConfiguration(ProductId productId, Optional<CloudSavesConfiguration> cloudSaves,
                                           Optional<OverlayConfiguration> overlay,
                                           Optional<InstallationConfiguration> installation, TimePoint createdAt)
    : installation(std::move(installation)), createdAt(createdAt), m_productId(std::move(productId)),
      m_cloudSaves(std::move(cloudSaves)), m_overlay(std::move(overlay))
{
    if (m_productId == ProductId::Empty) {
        throw error_handling::TracedError("Product configuration's product ID may not be empty");
    }
    checkConfigurationPart(m_productId, m_cloudSaves, "cloud saves");
    checkConfigurationPart(m_productId, m_overlay, "overlay");
    checkConfigurationPart(m_productId, this->installation, "installation");
}

ProductConfiguration::ProductConfiguration(ProductId productId, CloudSavesConfiguration cloudSaves,
                                           OverlayConfiguration overlay, InstallationConfiguration installation)
    : ProductConfiguration(std::move(productId), Optional<CloudSavesConfiguration>(std::move(cloudSaves)),
                           Optional<OverlayConfiguration>(std::move(overlay)),
                           Optional<InstallationConfiguration>(std::move(installation)), TimePoint())
{
}

ProductConfiguration::ProductConfiguration(ProductId productId, const Poco::JSON::Object::Ptr& json,
                                           Optional<InstallationConfiguration> installation, TimePoint createdAt)
    : ProductConfiguration(std::move(productId), {}, {}, std::move(installation), wholeSeconds(createdAt))
{
    if (json.isNull()) {
        throw error_handling::TracedError("The configuration JSON object is null.");
    }
    if (isJsonObject(json, "cloudStorage", m_productId)) {
        m_cloudSaves = CloudSavesConfiguration(m_productId, json->getObject("cloudStorage"));
    }
    if (isJsonObject(json, "overlay", m_productId)) {
        m_overlay = OverlayConfiguration(m_productId, json::Object::fromPoco(*json->getObject("overlay")));
    }
}

bool ProductConfiguration::isCloudSavesSupported() const
{
    return m_cloudSaves && m_cloudSaves->enabled;
}

bool ProductConfiguration::isCloudStorageBackupDownloadEnabled() const
{
    return isCloudSavesSupported();
}

bool ProductConfiguration::isOverlaySupported() const
{
    return m_overlay && m_overlay->isSupported;
}

bool ProductConfiguration::operator==(const ProductConfiguration& other) const
{
    return m_productId == other.m_productId && m_cloudSaves == other.m_cloudSaves && m_overlay == other.m_overlay &&
           installation == other.installation;
}

bool ProductConfiguration::exists(DatabaseSession& session) const
{
    return internals::productHasRows(session, "SELECT COUNT(*) FROM ProductConfiguration WHERE productId = ? LIMIT 1;",
                                     m_productId);
}

sql_fundamentals::DatabaseOperationOutcome ProductConfiguration::retrieve(DatabaseSession& session)
{
    if (m_productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "ProductConfiguration's product ID cannot be empty during retrieval"};
    }
    // Read before every refresh of a product's configuration: a statement compiled once per session.
    static const std::string sql =
        "SELECT CAST(strftime('%s', createdAt) AS INTEGER) AS createdAt FROM ProductConfiguration WHERE productId = ?;";
    TimePoint time;
    {
        auto& query = session.preparedQuery(sql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, m_productId.asNumber());
        if (!query.step()) {
            return {DatabaseOperationResult::MissingEntity,
                    fmt::format("ProductConfiguration for product '{}' is missing", m_productId.str())};
        }
        const auto column = query.column("createdAt");
        if (query.isNull(column)) {
            sql_fundamentals::internals::throwColumnReadError(
                "Reading time-point", "createdAt", Poco::InvalidAccessException("Can not convert empty value."));
        }
        time =
            sql_fundamentals::internals::timePointFromCount<TimePoint, std::chrono::seconds>(query.readInt64(column));
    }
    ProductConfiguration read(m_productId, retrieveConfigurationPart(session, CloudSavesConfiguration(m_productId)),
                              retrieveConfigurationPart(session, OverlayConfiguration(m_productId)),
                              retrieveConfigurationPart(session, InstallationConfiguration(m_productId, {}, {})), time);
    *this = std::move(read);
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ProductConfiguration::store(DatabaseSession& session) const
{
    if (m_productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "ProductConfiguration's product ID cannot be empty while storing"};
    }
    const bool existed = exists(session);
    if (existed) {
        ProductConfiguration stored(m_productId);
        session >> stored;
        if (stored == *this && stored.createdAt == createdAt) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_product_configuration");
    if (existed) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "UPDATE ProductConfiguration SET createdAt = datetime(?, 'unixepoch') WHERE productId = ?;",
            sql_fundamentals::bindTimePoint<TimePoint, std::chrono::seconds>(createdAt, "createdAt"),
            bind(m_productId.asNumber()), sql_fundamentals::now;
    } else {
        session << sql_fundamentals::Product(m_productId);
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO ProductConfiguration (productId, createdAt) VALUES (?, datetime(?, 'unixepoch'));",
            bind(m_productId.asNumber()),
            sql_fundamentals::bindTimePoint<TimePoint, std::chrono::seconds>(createdAt, "createdAt"),
            sql_fundamentals::now;
    }
    storeConfigurationPart(session, m_productId, m_cloudSaves, CloudSavesConfiguration(m_productId));
    storeConfigurationPart(session, m_productId, m_overlay, OverlayConfiguration(m_productId));
    storeConfigurationPart(session, m_productId, installation, InstallationConfiguration(m_productId, {}, {}));
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void ProductConfiguration::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM ProductConfiguration WHERE productId = ?;", bind(m_productId.asNumber()),
        sql_fundamentals::now;
}

std::string toText(const ProductConfiguration& configuration)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(configuration.createdAt);
    const auto microseconds = (configuration.createdAt - seconds).count();
    return fmt::format("Configuration Stored At: {:%Y-%m-%d %H:%M:%S}.{:06} for '{}' {} {}", seconds, microseconds,
                       configuration.productId().str(),
                       configuration.cloudSaves() ? toText(*configuration.cloudSaves()) : std::string("<NULL>"),
                       configuration.overlay() ? toText(*configuration.overlay()) : std::string("<NULL>"));
}

std::ostream& operator<<(std::ostream& stream, const ProductConfiguration& configuration)
{
    return stream << toText(configuration);
}

}  // namespace tolvan::product_management

fmt::format_context::iterator fmt::formatter<tolvan::product_management::ProductConfiguration>::format(
    const tolvan::product_management::ProductConfiguration& configuration, fmt::format_context& context) const
{
    const std::string text = tolvan::product_management::toText(configuration);
    return std::copy(text.begin(), text.end(), context.out());
}
