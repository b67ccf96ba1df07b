#include "product_management/OverlayConfiguration.h"

#include "error_handling/TracedError.h"
#include "fundamentals/Join.h"
#include "product_management/internals/ProductRows.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "json/Object.h"
#include "json/internals/Conversions.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <ostream>

namespace tolvan::product_management {

using fundamentals::Optional;
using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

std::set<OverlayFlag> extractFlags(const json::Object& json)
{
    std::set<OverlayFlag> flags;
    const auto array = json.get<Optional<json::Array<std::string>>>("flags", "Object");
    if (array) {
        for (const std::string& flag : *array) {
            flags.insert(OverlayFlag{flag});
        }
    }
    return flags;
}

}  // namespace

OverlayConfiguration::OverlayConfiguration(ProductId productId, bool isSupported,
                                           OverlayInjectionMethod injectionMethod, std::set<OverlayFlag> flags)
    : productId(std::move(productId)), isSupported(isSupported), injectionMethod(std::move(injectionMethod)),
      flags(std::move(flags))
{
    if (this->productId == ProductId::Empty) {
        throw error_handling::TracedError("Overlay configuration's product ID may not be empty");
    }
}

OverlayConfiguration::OverlayConfiguration(ProductId productId)
    : OverlayConfiguration(std::move(productId), false, OverlayInjectionMethod{"default"}, {})
{
}

OverlayConfiguration::OverlayConfiguration(ProductId productId, const json::Object& json)
    : OverlayConfiguration(
          std::move(productId), json.get<bool>("supported", "Object"),
          OverlayInjectionMethod{json.get<Optional<std::string>>("injection", "Object").valueOr("default")},
          extractFlags(json))
{
}

bool OverlayConfiguration::operator==(const OverlayConfiguration& other) const
{
    return productId == other.productId && isSupported == other.isSupported &&
           injectionMethod == other.injectionMethod && flags == other.flags;
}

bool OverlayConfiguration::exists(DatabaseSession& session) const
{
    return internals::productHasRows(
        session, "SELECT COUNT(*) FROM OverlayConfiguration WHERE productId = :productId LIMIT 1;", productId);
}

sql_fundamentals::DatabaseOperationOutcome OverlayConfiguration::retrieve(DatabaseSession& session)
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData, "Product ID is empty"};
    }
    // Read with every product configuration: statements compiled once per session.
    static const std::string configurationSql =
        "SELECT isSupported, injectionMethod FROM OverlayConfiguration WHERE productId = ?;";
    static const std::string flagsSql = "SELECT flag FROM OverlayConfigurationFlags WHERE productId = ?;";
    bool supported = false;
    std::string method;
    {
        auto& query = session.preparedQuery(configurationSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId.asNumber());
        if (!query.step()) {
            return {DatabaseOperationResult::MissingEntity,
                    fmt::format("OverlayConfiguration for product '{}' is missing", productId.str())};
        }
        supported = query.readBool("isSupported");
        method = query.readText("injectionMethod");
    }
    std::set<OverlayFlag> storedFlags;
    {
        auto& query = session.preparedQuery(flagsSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId.asNumber());
        while (query.step()) {
            storedFlags.insert(OverlayFlag{query.readText("flag")});
        }
    }
    *this = OverlayConfiguration(productId, supported, OverlayInjectionMethod{method}, std::move(storedFlags));
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome OverlayConfiguration::store(DatabaseSession& session) const
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData, "Product ID is empty"};
    }
    const bool existed = exists(session);
    std::vector<OverlayFlag> staleFlags;
    if (existed) {
        OverlayConfiguration stored(productId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        std::set_difference(stored.flags.begin(), stored.flags.end(), flags.begin(), flags.end(),
                            std::back_inserter(staleFlags));
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_overlay_configuration");
    const std::uint64_t id = productId.asNumber();
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO OverlayConfiguration(productId, isSupported, injectionMethod) VALUES (:productId, "
                     ":isSupported, :injectionMethod) ON CONFLICT (productId) DO UPDATE SET isSupported = "
                     "excluded.isSupported, injectionMethod = excluded.injectionMethod;",
            bind(id), bind(isSupported), bind(injectionMethod.text), sql_fundamentals::now;
    }
    for (const OverlayFlag& flag : flags) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR IGNORE INTO OverlayConfigurationFlags('productId', 'flag') VALUES (:productId, :flag);",
            bind(id), bind(flag.text), sql_fundamentals::now;
    }
    for (const OverlayFlag& flag : staleFlags) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM OverlayConfigurationFlags WHERE productId = :productId AND flag = :flag;", bind(id),
            bind(flag.text), sql_fundamentals::now;
    }
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

void OverlayConfiguration::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM OverlayConfiguration WHERE productId = :productId;", bind(productId.asNumber()),
        sql_fundamentals::now;
}

std::string toText(const OverlayConfiguration& configuration)
{
    std::vector<std::string> flags;
    for (const auto& flag : configuration.flags) {
        flags.push_back(flag.text);
    }
    return fmt::format("Overlay supported={} using method '{}', flags={{{}}}", configuration.isSupported,
                       configuration.injectionMethod.text,
                       fundamentals::string_algorithms::join(flags.begin(), flags.end(), ", "));
}

std::ostream& operator<<(std::ostream& stream, const OverlayConfiguration& configuration)
{
    return stream << toText(configuration);
}

}  // namespace tolvan::product_management

fmt::format_context::iterator fmt::formatter<tolvan::product_management::OverlayInjectionMethod>::format(
    const tolvan::product_management::OverlayInjectionMethod& method, fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(method.text, context);
}

fmt::format_context::iterator
fmt::formatter<tolvan::product_management::OverlayFlag>::format(const tolvan::product_management::OverlayFlag& flag,
                                                                fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(flag.text, context);
}

fmt::format_context::iterator fmt::formatter<tolvan::product_management::OverlayConfiguration>::format(
    const tolvan::product_management::OverlayConfiguration& configuration, fmt::format_context& context) const
{
    const std::string text = tolvan::product_management::toText(configuration);
    return std::copy(text.begin(), text.end(), context.out());
}
