#include "product_management/ProductModificationTarget.h"

#include "file_system/PathFunctions.h"
#include "fundamentals/GameReleaseKey.h"
#include "message_queues/GameDataChangedPush.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/ColumnReading.h"
#include "sql_fundamentals/DatabaseErrors.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/LanguageRows.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/Savepoint.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <Poco/Data/RecordSet.h>
#include <fmt/format.h>

#include <functional>
#include <ostream>

namespace tolvan::product_management {

using fundamentals::ProductId;
using sql_fundamentals::DatabaseOperationResult;
using sql_fundamentals::DatabaseSession;
using namespace Poco::Data::Keywords;

ProductModificationTarget::ProductModificationTarget(ProductId productId) : buildIdentification(std::move(productId)) {}

ProductModificationTarget::ProductModificationTarget(ProductBuildIdentification buildIdentification,
                                                     std::string installationPath)
    : buildIdentification(std::move(buildIdentification)), installationPath(std::move(installationPath))
{
}

bool ProductModificationTarget::operator==(const ProductModificationTarget& other) const
{
    return buildIdentification == other.buildIdentification &&
           file_system::pathsMatch(installationPath, other.installationPath);
}

bool ProductModificationTarget::exists(DatabaseSession& session) const
{
    if (buildIdentification.productId.empty()) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Empty product id used for accessing product modification target.");
    }
    int count = 0;
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT COUNT(productId) FROM BaseModificationTargets WHERE productId = :productId;",
        bind(buildIdentification.productId.asNumber()), into(count), sql_fundamentals::now;
    return count != 0;
}

sql_fundamentals::DatabaseOperationOutcome ProductModificationTarget::retrieve(DatabaseSession& session)
{
    const ProductId& productId = buildIdentification.productId;
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Product ID must be specified when retrieving a product modification target."};
    }
    const std::uint64_t id = productId.asNumber();
    sql_fundamentals::ReadStatement statement(session);
    statement >> "SELECT l.code, bmt.installationPath, bmt.buildId, bmt.branch FROM BaseModificationTargets AS bmt "
                 "INNER JOIN AvailableLanguages AS al ON al.languageId = bmt.languageId AND al.productId = "
                 ":langProductId AND bmt.buildId = al.buildId INNER JOIN Languages AS l ON l.id = al.languageId WHERE "
                 "bmt.productId = :baseProductId;",
        bind(id), bind(id), sql_fundamentals::now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Entity for product modification target for product '{}' is missing.", productId.str())};
    }
    Poco::Data::Row& row = records.row(0);
    sql_fundamentals::ReadStatement dlcStatement(session);
    dlcStatement >> "SELECT productId FROM ModificationTargets WHERE productId IN (SELECT id FROM Products WHERE "
                    "parentId = ?);",
        bind(id), sql_fundamentals::now;
    Poco::Data::RecordSet dlcRecords = dlcStatement.records();
    std::set<ProductId> dlcs;
    for (auto& dlcRow : dlcRecords) {
        dlcs.insert(ProductId(sql_fundamentals::readColumn<std::uint64_t>(dlcRow, "productId")));
    }
    ProductBuildIdentification read(
        productId, sql_fundamentals::readColumn<std::uint64_t>(row, "buildId"), std::move(dlcs),
        fundamentals::language::Language(sql_fundamentals::readColumn<std::string>(row, "code")),
        sql_fundamentals::optionals::readNullableColumn<std::string>(row, "branch"), {});
    installationPath = sql_fundamentals::readColumn<std::string>(row, "installationPath");
    buildIdentification = std::move(read);
    return {DatabaseOperationResult::Retrieved, {}};
}

sql_fundamentals::DatabaseOperationOutcome ProductModificationTarget::store(DatabaseSession& session) const
{
    const ProductId& productId = buildIdentification.productId;
    if (productId.empty()) {
        return {DatabaseOperationResult::InvalidData,
                "Product ID must be specified when storing a product modification target."};
    }
    if (!buildIdentification.buildId) {
        return {DatabaseOperationResult::InvalidData,
                fmt::format("A build ID must be specified when storing the modification target of product '{}'.",
                            productId.str())};
    }
    if (exists(session)) {
        ProductModificationTarget stored(productId);
        session >> stored;
        if (stored == *this) {
            return {DatabaseOperationResult::AlreadyUpToDate, {}};
        }
    }
    sql_fundamentals::internals::Savepoint savepoint(session, "store_product_modification_target");
    const std::uint64_t id = productId.asNumber();
    {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO ModificationTargets(productId) VALUES(?);", bind(id),
            sql_fundamentals::now;
    }
    for (const ProductId& dlc : buildIdentification.dlcs) {
        sql_fundamentals::WriteStatement statement(session);
        statement << "INSERT OR REPLACE INTO ModificationTargets(productId) VALUES(?);", bind(dlc.asNumber()),
            sql_fundamentals::now;
    }
    const unsigned languageId = sql_fundamentals::readLanguageId(session, buildIdentification.language);
    {
        sql_fundamentals::WriteStatement statement(session);
        statement
            << "INSERT OR REPLACE INTO BaseModificationTargets (productId, languageId, installationPath, buildId, "
               "branch) VALUES (:productId, :languageId, :installationPath, :buildId, :branch);",
            bind(id), bind(languageId), bind(installationPath),
            bind(static_cast<std::uint64_t>(*buildIdentification.buildId)),
            sql_fundamentals::optionals::bindNullableValue(buildIdentification.branch, "branch"), sql_fundamentals::now;
    }
    savepoint.release();
    service_library::Logger::Info("Stored product modification target: '{}'", toText(*this));
    return {DatabaseOperationResult::Inserted, {}};
}

void ProductModificationTarget::remove(DatabaseSession& session) const
{
    if (buildIdentification.productId.empty()) {
        throw sql_fundamentals::GeneralDatabaseError(
            "Product ID cannot be empty when deleting a product modification target");
    }
    const std::uint64_t id = buildIdentification.productId.asNumber();
    sql_fundamentals::WriteStatement statement(session);
    statement
        << "DELETE FROM ModificationTargets WHERE productId IN (SELECT mt.productId FROM ModificationTargets AS mt "
           "INNER JOIN Products AS p ON p.id = mt.productId WHERE p.id = ? OR p.parentId = ?);",
        bind(id), bind(id), sql_fundamentals::now;
}

std::function<void()> ProductModificationTarget::changeAnnouncement() const
{
    return [key = fundamentals::GameReleaseKey(buildIdentification.productId)] {
        communication::message_queues::pushProductChangedForGrk(key);
    };
}

std::string toText(const ProductModificationTarget& target)
{
    return fmt::format("{}, installation path='{}'", toText(target.buildIdentification), target.installationPath);
}

std::ostream& operator<<(std::ostream& stream, const ProductModificationTarget& target)
{
    return stream << toText(target);
}

}  // namespace tolvan::product_management

fmt::format_context::iterator fmt::formatter<tolvan::product_management::ProductModificationTarget>::format(
    const tolvan::product_management::ProductModificationTarget& target, fmt::format_context& context) const
{
    const std::string text = tolvan::product_management::toText(target);
    return std::copy(text.begin(), text.end(), context.out());
}
