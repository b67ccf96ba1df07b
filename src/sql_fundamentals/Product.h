#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>
#include <utility>

namespace tolvan::sql_fundamentals {

// One row of table Products: a base game or a DLC (which names its base product), with an
// optional display name. Equal and ordered by id text alone, so an ordered set holds one product
// per id. Storing never changes a row that exists.
class Product : public Entity {
public:
    // Throws TracedError when the parent is the product itself.
    explicit Product(fundamentals::ProductId id, fundamentals::Optional<std::string> name = {},
                     fundamentals::Optional<fundamentals::ProductId> parentId = {});
    explicit Product(const std::pair<fundamentals::ProductId, std::string>& idAndName);
    Product(const Product&) = default;
    Product(Product&&) = default;
    Product& operator=(const Product&) = default;
    Product& operator=(Product&&) = default;
    ~Product() override;

    const fundamentals::ProductId& id() const { return m_id; }
    const fundamentals::Optional<std::string>& name() const { return m_name; }
    const fundamentals::Optional<fundamentals::ProductId>& parentId() const { return m_parentId; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;
    bool exists(DatabaseSession& session) const override;

    friend bool operator==(const Product& left, const Product& right) { return left.m_id == right.m_id; }
    friend bool operator<(const Product& left, const Product& right) { return left.m_id < right.m_id; }

private:
    fundamentals::ProductId m_id;
    fundamentals::Optional<std::string> m_name;
    fundamentals::Optional<fundamentals::ProductId> m_parentId;
};

// "ID={}, name='{}', parent ID={}", "<unknown>" for no name and "<none>" for no parent.
std::string toText(const Product& product);
std::ostream& operator<<(std::ostream& stream, const Product& product);

}  // namespace tolvan::sql_fundamentals

template <>
struct fmt::formatter<tolvan::sql_fundamentals::Product> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::sql_fundamentals::Product& product,
                                         fmt::format_context& context) const;
};
