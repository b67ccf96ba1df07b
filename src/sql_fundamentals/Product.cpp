#include "sql_fundamentals/Product.h"

#include "error_handling/TracedError.h"
#include "fundamentals/OptionalFormatter.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/ReadStatement.h"
#include "sql_fundamentals/WriteStatement.h"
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
    int count = 0;
    ReadStatement statement(session);
    statement >> "\nSELECT COUNT(id) FROM Products\n\tWHERE id = :id;\n\t\t", bind(m_id.asNumber()), into(count), now;
    return count != 0;
}

DatabaseOperationOutcome Product::retrieve(DatabaseSession& session)
{
    if (m_id.empty()) {
        return {DatabaseOperationResult::InvalidData, "Product ID cannot be empty when retrieving a product."};
    }
    ReadStatement statement(session);
    statement >> "\nSELECT id, parentId, name\n\tFROM Products\n\tWHERE id = ?;\n\t\t", bind(m_id.asNumber()), now;
    Poco::Data::RecordSet records = statement.records();
    if (records.rowCount() == 0) {
        return {DatabaseOperationResult::MissingEntity, fmt::format("Entity for product '{}' is missing.", m_id.str())};
    }
    Poco::Data::Row& row = records.row(0);
    const auto parent = optionals::readNullableColumn<std::uint64_t>(row, "parentId");
    auto name = optionals::readNullableColumn<std::string>(row, "name");
    *this = Product(m_id, std::move(name), parent.map([](std::uint64_t number) { return ProductId(number); }));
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
        optionals::bindNullableValue(m_name, "name"), now;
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
