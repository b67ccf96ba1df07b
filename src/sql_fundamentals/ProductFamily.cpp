#include "sql_fundamentals/ProductFamily.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "sql_fundamentals/DatabaseSession.h"
#include "sql_fundamentals/DatabaseStream.h"
#include "sql_fundamentals/EntryOperations.h"
#include "sql_fundamentals/internals/PreparedQuery.h"

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace tolvan::sql_fundamentals {

using fundamentals::ProductId;
using service_library::Logger;
using namespace Poco::Data::Keywords;

ProductFamily::ProductFamily(Product base, const std::set<Product>& children) : m_base(std::move(base))
{
    for (const Product& child : children) {
        addChild(child);
    }
    m_family.insert(m_base);
}

ProductFamily::ProductFamily(Product base, const std::set<ProductId>& children) : m_base(std::move(base))
{
    for (const ProductId& child : children) {
        addChild(Product(child));
    }
    m_family.insert(m_base);
}

ProductFamily::ProductFamily(Product base, const std::map<ProductId, std::string>& children) : m_base(std::move(base))
{
    for (const auto& child : children) {
        addChild(Product(child));
    }
    m_family.insert(m_base);
}

ProductFamily::~ProductFamily() = default;

void ProductFamily::addChild(const Product& child)
{
    if (child.parentId() && *child.parentId() != m_base.id()) {
        throw error_handling::TracedError(fmt::format("Product '{}' has parent ID set to '{}' (expected: {})",
                                                      child.id().str(), child.parentId()->str(), m_base.id().str()));
    }
    if (child.id() == m_base.id()) {
        return;
    }
    m_family.insert(Product(child.id(), child.name(), m_base.id()));
}

DatabaseOperationOutcome ProductFamily::store(DatabaseSession& session) const
{
    if (m_base.id() == ProductId::Empty) {
        return {DatabaseOperationResult::InvalidData, "ProductFamily ID cannot be empty when storing a product."};
    }
    session << m_base;
    for (const Product& member : m_family) {
        if (member.id() != m_base.id()) {
            session << member;
        }
    }
    return {DatabaseOperationResult::Inserted, {}};
}

DatabaseOperationOutcome ProductFamily::retrieve(DatabaseSession& session)
{
    if (m_base.id() == ProductId::Empty) {
        return {DatabaseOperationResult::InvalidData,
                "Base product ID cannot be empty when retrieving a product family."};
    }
    if (!hasEntry(session, m_base)) {
        return {DatabaseOperationResult::MissingEntity,
                fmt::format("Base product '{}' missing when retrieving product family.", m_base.id().str())};
    }
    Product base = m_base;
    session >> base;
    std::set<Product> family{base};
    // Read for every game a page shows: a statement compiled once per session. The ids are all
    // read before the members, whose reads run statements of their own.
    static const std::string sql = "SELECT id FROM Products WHERE parentId = ?;";
    std::vector<ProductId> children;
    {
        auto& query = session.preparedQuery(sql);
        const internals::QueryResetGuard done(query);
        query.bind(1, base.id().asNumber());
        if (query.step()) {
            const auto idColumn = query.column("id");
            do {
                children.emplace_back(query.readUInt64(idColumn));
            } while (query.step());
        }
    }
    for (const ProductId& child : children) {
        Product dlc(child);
        session >> dlc;
        family.insert(std::move(dlc));
    }
    m_family = std::move(family);
    m_base = std::move(base);
    return {DatabaseOperationResult::Retrieved, {}};
}

ProductFamily storeMissingDlcs(const Product& base, const std::set<ProductId>& dlcs, DatabaseSession& session)
{
    ProductFamily family(base, std::set<Product>{});
    for (const ProductId& dlc : dlcs) {
        if (!hasEntry(session, Product(dlc))) {
            family.m_family.insert(Product(dlc, fundamentals::nullOpt, base.id()));
        }
    }
    session << family;
    return family;
}

std::string lookUpGameName(const ProductId& id, DatabaseSession& session)
{
    Product product(id);
    session << noThrowMissingEntity >> product;
    if (!session) {
        session.reset();
    } else if (product.name()) {
        return *product.name();
    }
    Logger::Warning("The product '{}' name is not stored yet?! Returning the product ID.", id.str());
    return id.str();
}

std::string toText(const ProductFamily& family)
{
    std::string members;
    for (const Product& member : family.family()) {
        if (!members.empty()) {
            members += ", ";
        }
        members += toText(member);
    }
    return fmt::format("base={}, family={{{}}}", toText(family.base()), members);
}

std::ostream& operator<<(std::ostream& stream, const ProductFamily& family)
{
    return stream << toText(family);
}

}  // namespace tolvan::sql_fundamentals

fmt::format_context::iterator
fmt::formatter<tolvan::sql_fundamentals::ProductFamily>::format(const tolvan::sql_fundamentals::ProductFamily& family,
                                                                fmt::format_context& context) const
{
    return fmt::formatter<fmt::string_view>::format(tolvan::sql_fundamentals::toText(family), context);
}
