#include "sql_fundamentals/Product.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/WriteStatement.h"
#include "sql_fundamentals/internals/PreparedQuery.h"
#include "sql_fundamentals/optionals/NullableColumns.h"

#include <fmt/format.h>

#include <cstdint>
#include <ostream>

namespace tolvan::sql_fundamentals {

using fundamentals::Optional;
using fundamentals::ProductId;
using namespace Poco::Data::Keywords;

Product::Product(ProductId id, Optional<std::string> name, Optional<ProductId> parentId)
    : m_id(std::move(id)), m_name(std::move(name)), m_parentId(std::move(parentId))
{
    if (m_parentId && *m_parentId == m_id) {
        throw error_handling::TracedError("The parent of a product cannot be itself.");
    }
}

Product::Product(const std::pair<ProductId, std::string>& idAndName) : m_id(idAndName.first), m_name(idAndName.second)
{
}

Product::~Product() = default;

bool Product::exists(DatabaseSession& session) const
{
    if (m_id.empty()) {
        return false;
    }
    // Asked before nearly every read and store of a product: a statement compiled once per session.
    static const std::string sql = "SELECT COUNT(id) AS count FROM Products WHERE id = ?;";
    auto& query = session.preparedQuery(sql);
    const internals::QueryResetGuard done(query);
    query.bind(1, m_id.asNumber());
    return query.step() && query.readUInt64(query.column("count")) != 0;
}

DatabaseOperationOutcome Product::retrieve(DatabaseSession& session)
{
    if (m_id.empty()) {
        return {DatabaseOperationResult::InvalidData, "Product ID cannot be empty when retrieving a product."};
    }
    // Read for every member of every family a page shows: a statement compiled once per session.
    static const std::string sql = "SELECT id, parentId, name FROM Products WHERE id = ?;";
    auto& query = session.preparedQuery(sql);
    const internals::QueryResetGuard done(query);
    query.bind(1, m_id.asNumber());
    if (!query.step()) {
        return {DatabaseOperationResult::MissingEntity, fmt::format("Entity for product '{}' is missing.", m_id.str())};
    }
    const auto parentColumn = query.column("parentId");
    const auto nameColumn = query.column("name");
    Optional<ProductId> parent;
    if (!query.isNull(parentColumn)) {
        parent = ProductId(query.readUInt64(parentColumn));
    }
    Optional<std::string> name;
    if (!query.isNull(nameColumn)) {
        name = query.readText(nameColumn);
    }
    *this = Product(m_id, std::move(name), std::move(parent));
    return {DatabaseOperationResult::Retrieved, {}};
}

DatabaseOperationOutcome Product::store(DatabaseSession& session) const
{
    if (m_id.empty()) {
        return {DatabaseOperationResult::InvalidData, "Product ID cannot be empty when storing a product."};
    }
    if (m_parentId && *m_parentId == m_id) {
        return {DatabaseOperationResult::InvalidData, "The parent ID cannot be the same as the product ID."};
    }
    if (exists(session)) {
        return {DatabaseOperationResult::AlreadyUpToDate, {}};
    }
    if (m_parentId && !hasEntry(session, Product(*m_parentId))) {
        session << Product(*m_parentId);
    }
    const Optional<std::uint64_t> parentNumber = m_parentId.map([](const ProductId& id) { return id.asNumber(); });
    WriteStatement statement(session);
    statement << "\nINSERT INTO Products(id, parentId, name)\n\tVALUES(:id, :parentId, :name);\n\t\t",
        bind(m_id.asNumber()), optionals::bindNullableValue(parentNumber, "parentId"),
        optionals::bindNullableValue(m_name, "name"), sql_fundamentals::now;
    return {DatabaseOperationResult::Inserted, {}};
}

std::string toText(const Product& product)
{
    return fmt::format("ID={}, name='{:`<unknown>`}', parent ID={:`<none>`}", product.id(), product.name(),
                       product.parentId());
}

std::ostream& operator<<(std::ostream& stream, const Product& product)
{
    return stream << toText(product);
}

}  // namespace tolvan::sql_fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::sql_fundamentals::Product>::format(const tolvan::sql_fundamentals::Product& product,
                                                          fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(tolvan::sql_fundamentals::toText(product), context);
}
