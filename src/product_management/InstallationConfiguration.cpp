/*
 * Loads, compares and saves the rules that say which DLCs come along with a base game. A value is
 * built from the remote JSON or filled by retrieve(), which replaces the rules only once both
 * tables have been read. store() first reads the saved value back and writes nothing when it is
 * equal; otherwise it upserts the product-wide row and the DLC rows and deletes the rows of DLCs
 * that are no longer listed. The writes of one store sit inside one savepoint.
 */
#include "product_management/InstallationConfiguration.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "product_management/internals/ProductRows.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/Product.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"
#include "json/Object.h"
#include "json/internals/Conversions.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <ostream>
#include <vector>

namespace tolvan::product_management {

using fundamentals::Optional;
using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

namespace {

// "(?, ?, ?), (?, ?, ?)" without the outer parentheses: `group` repeated `count` times.
std::string installationPlaceholders(const std::string& group, std::size_t count, const std::string& separator)
{
    // With the group "?, ?, ?", a count of 2 and the separator "), (" the result is "?, ?, ?), (?,
    // ?, ?", and the caller's SQL adds the outermost parentheses. A count of 0 gives an empty
    // text; store() calls this only for non-empty lists.
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += (index == 0 ? "" : separator) + group;
    }
    return text;
}

}  // namespace

InstallationConfiguration::InstallationConfiguration(ProductId productId, const Optional<bool>& installDlcsWithBaseGame,
                                                     DlcRules dlcs)
    : productId(std::move(productId)), installDlcsWithBaseGame(installDlcsWithBaseGame.valueOr(true)),
      dlcs(std::move(dlcs))
{
    // The parameter hides the member and has been moved from by now, so the check has to go
    // through this->.
    if (this->productId == ProductId::Empty) {
        throw error_handling::TracedError("Installation configuration's product ID may not be empty");
    }
}

InstallationConfiguration InstallationConfiguration::fromJson(const ProductId& productId, const json::Object& json)
{
    const auto elements = json.get<json::Array<json::Object>>("dlcs", "Installation configuration");
    DlcRules rules;
    for (const json::Object& element : elements) {
        const ProductId dlcId(element.get<std::string>("productId", "Object"));
        if (dlcId.empty()) {
            service_library::Logger::Error("Failed to retrieve a DLC installation configuration: empty product ID.");
            continue;
        }
        // emplace() keeps the first rule when the array names a DLC twice: true followed by false
        // for the same id stays true.
        rules.emplace(dlcId, element.get<Optional<bool>>("installWithBaseGame", "Object"));
    }
    return InstallationConfiguration(productId, json.get<Optional<bool>>("installDlcsWithBaseGame", "Object"),
                                     std::move(rules));
}

bool InstallationConfiguration::shouldInstallDlcWithBaseGame(const ProductId& dlcId) const
{
    // A listed DLC without a value of its own counts like an unlisted one. With the product-wide
    // rule true and the rules {2: false, 3: empty}, DLC 2 gives false, while 3 and an unlisted 4
    // give true.
    const auto found = dlcs.find(dlcId);
    if (found != dlcs.end() && found->second) {
        return *found->second;
    }
    return installDlcsWithBaseGame;
}

// store() relies on this to detect an unchanged configuration, so a new persistent field has to be
// compared here too, or a change in that field alone would be reported as up to date and not
// written.
bool InstallationConfiguration::operator==(const InstallationConfiguration& other) const
{
    return productId == other.productId && installDlcsWithBaseGame == other.installDlcsWithBaseGame &&
           dlcs == other.dlcs;
}

bool InstallationConfiguration::exists(DatabaseSession& session) const
{
    return internals::productHasRows(
        session, "SELECT COUNT(*) FROM InstallationConfiguration WHERE productId = ? LIMIT 1;", productId);
}

sql_fundamentals::DatabaseOperationOutcome InstallationConfiguration::retrieve(DatabaseSession& session)
{
    // productId is a public member and can change after the constructor's check, so it is tested
    // again.
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Installation configuration's product ID cannot be empty while retrieving"};
    }
    // Read with every product configuration: statements compiled once per session.
    static const std::string configurationSql =
        "SELECT installDlcsWithBaseGame FROM InstallationConfiguration WHERE productId = ?;";
    static const std::string dlcsSql =
        "SELECT dlcId, installWithBaseGame FROM DlcInstallationConfiguration WHERE baseId = ?;";
    // Results are collected in locals and the members are assigned after both queries, so a
    // missing row or an exception leaves the object as it was.
    bool productWide = false;
    {
        auto& query = session.preparedQuery(configurationSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId.asNumber());
        if (!query.step()) {
            return {DatabaseOperationResult::MissingEntity,
                    fmt::format("InstallationConfiguration for product '{}' is missing", productId.str())};
        }
        productWide = query.readBool("installDlcsWithBaseGame");
    }
    DlcRules rules;
    {
        auto& query = session.preparedQuery(dlcsSql);
        const sql_fundamentals::internals::QueryResetGuard done(query);
        query.bind(1, productId.asNumber());
        while (query.step()) {
            const auto withBase = query.column("installWithBaseGame");
            // NULL becomes an empty rule, which differs from a stored false: empty follows the
            // product-wide rule, false overrides it.
            rules.emplace(ProductId(query.readUInt64("dlcId")),
                          query.isNull(withBase) ? fundamentals::Optional<bool>() : query.readBool(withBase));
        }
    }
    dlcs = std::move(rules);
    installDlcsWithBaseGame = productWide;
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome InstallationConfiguration::store(DatabaseSession& session) const
{
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Installation configuration's product ID cannot be empty while storing"};
    }
    // Decides between Updated and Inserted at the end, so it must be asked before the row is
    // written.
    const bool existed = exists(session);
    std::vector<ProductId> staleDlcs;
    if (existed) {
        InstallationConfiguration stored(productId, {}, {});
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
        // With stored DLCs {2, 3} and current DLCs {3, 4} only 2 becomes stale; 3 and 4 are
        // covered by the upsert below.
        for (const auto& [dlcId, rule] : stored.dlcs) {
            if (dlcs.count(dlcId) == 0) {
                staleDlcs.push_back(dlcId);
            }
        }
    }
    // Several tables change from here on. The release comes after the last statement, so an
    // exception part way leaves the savepoint unreleased.
    sql_fundamentals::internals::Savepoint savepoint(session, "store_installation_configuration");
    session << sql_fundamentals::Product(productId);
    // DLC rows name their base, so that the installed DLCs of a base are found again on reload.
    for (const auto& [dlcId, rule] : dlcs) {
        if (dlcId == productId) {
            continue;
        }
        sql_fundamentals::Product dlc(dlcId);
        if (!dlc.exists(session)) {
            session << sql_fundamentals::Product(dlcId, {}, productId);
            continue;
        }
        session >> dlc;
        // A parent that is already recorded stays as it is; the mismatch is only logged and the
        // store goes on.
        if (dlc.parentId() && *dlc.parentId() != productId) {
            service_library::Logger::Warning("The DLC {} belongs to the base product {}, not to the storing base {}.",
                                             dlcId.str(), dlc.parentId()->str(), productId.str());
        }
    }
    const std::uint64_t baseId = productId.asNumber();
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO InstallationConfiguration(productId, installDlcsWithBaseGame) VALUES (?, ?) ON "
                     "CONFLICT(productId) DO UPDATE SET installDlcsWithBaseGame = excluded.installDlcsWithBaseGame;",
            bind(baseId), bind(installDlcsWithBaseGame), sql_fundamentals::now;
    }
    if (!dlcs.empty()) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT INTO DlcInstallationConfiguration(baseId, dlcId, installWithBaseGame) VALUES (" +
                         installationPlaceholders("?, ?, ?", dlcs.size(), "), (") +
                         ") ON CONFLICT(dlcId) DO UPDATE SET installWithBaseGame = excluded.installWithBaseGame;";
        // The numbers are gathered in the map's order and the loop below walks the same unchanged
        // map, so dlcNumbers[index++] belongs to the DLC of that pass.
        std::vector<std::uint64_t> dlcNumbers;
        dlcNumbers.reserve(dlcs.size());
        for (const auto& [dlcId, rule] : dlcs) {
            dlcNumbers.push_back(dlcId.asNumber());
        }
        std::size_t index = 0;
        for (const auto& [dlcId, rule] : dlcs) {
            // Three values per DLC, in the order of the column list. For base 1 with the rules {2:
            // true, 3: empty} the six values are 1, 2, true, 1, 3, NULL.
            statement, bind(baseId), bind(dlcNumbers[index++]),
                sql_fundamentals::optionals::bindNullableValue(rule, "installWithBaseGame");
        }
        statement, sql_fundamentals::now;
    }
    if (!staleDlcs.empty()) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "DELETE FROM DlcInstallationConfiguration WHERE baseId = ? AND dlcId IN (" +
                         installationPlaceholders("?", staleDlcs.size(), ", ") + ");";
        std::vector<std::uint64_t> staleNumbers;
        for (const auto& dlcId : staleDlcs) {
            staleNumbers.push_back(dlcId.asNumber());
        }
        // The base id fills the first placeholder, so it has to be bound ahead of the ids of the
        // IN list.
        statement, bind(baseId);
        for (const auto number : staleNumbers) {
            statement, bind(number);
        }
        statement, sql_fundamentals::now;
    }
    savepoint.release();
    return {existed ? DatabaseOperationResult::Updated : DatabaseOperationResult::Inserted, {}};
}

// The number of deleted rows is not looked at, so removing a configuration that has no row passes
// silently.
void InstallationConfiguration::remove(DatabaseSession& session) const
{
    sql_fundamentals::WriteStatement statement(session);
    statement << "DELETE FROM InstallationConfiguration WHERE productId = ?;", bind(productId.asNumber()),
        sql_fundamentals::now;
}

std::string toText(const InstallationConfiguration& configuration)
{
    std::string dlcs;
    for (const auto& [dlcId, rule] : configuration.dlcs) {
        dlcs +=
            (dlcs.empty() ? "" : " | ") + fmt::format("'{}': installWithBaseGame={:`<default>`}", dlcId.str(), rule);
    }
    return fmt::format("Installation config for '{}': installDlcsWithBaseGame={}, dlcs=({})",
                       configuration.productId.str(), configuration.installDlcsWithBaseGame, dlcs);
}

std::ostream& operator<<(std::ostream& stream, const InstallationConfiguration& configuration)
{
    return stream << toText(configuration);
}

}  // namespace tolvan::product_management

fmt::format_context::iterator fmt::formatter<tolvan::product_management::InstallationConfiguration>::format(
    const tolvan::product_management::InstallationConfiguration& configuration, fmt::format_context& context) const
{
    // Goes through toText(), so formatted and streamed output show the same text.
    const std::string text = tolvan::product_management::toText(configuration);
    return std::copy(text.begin(), text.end(), context.out());
}
