#pragma once

#include "sql_fundamentals/Product.h"

#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace tolvan::sql_fundamentals {

// A base product with all its DLCs: `family` holds the base itself and every DLC, each DLC with
// the base as parent. Stored base first; copies are deep.
class ProductFamily : public Entity {
public:
    // Children that are the base are skipped; a child whose parent is another product throws
    // TracedError.
    ProductFamily(Product base, const std::set<Product>& children);
    ProductFamily(Product base, const std::set<fundamentals::ProductId>& children);
    ProductFamily(Product base, const std::map<fundamentals::ProductId, std::string>& children);
    ~ProductFamily() override;

    const Product& base() const { return m_base; }
    const std::set<Product>& family() const { return m_family; }

    DatabaseOperationOutcome retrieve(DatabaseSession& session) override;
    DatabaseOperationOutcome store(DatabaseSession& session) const override;

private:
    friend ProductFamily storeMissingDlcs(const Product& base, const std::set<fundamentals::ProductId>& dlcs,
                                          DatabaseSession& session);

    void addChild(const Product& child);

    Product m_base;
    std::set<Product> m_family;
};

// Stores the base and those of the DLCs that have no row yet; returns the family written.
ProductFamily storeMissingDlcs(const Product& base, const std::set<fundamentals::ProductId>& dlcs,
                               DatabaseSession& session);

// The stored name of the product for messages, or its id text (with a warning) when it has none.
std::string lookUpGameName(const fundamentals::ProductId& id, DatabaseSession& session);

// "base={}, family={...}".
std::string toText(const ProductFamily& family);
std::ostream& operator<<(std::ostream& stream, const ProductFamily& family);

}  // namespace tolvan::sql_fundamentals

template <>
struct fmt::formatter<tolvan::sql_fundamentals::ProductFamily> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::sql_fundamentals::ProductFamily& family,
                                         fmt::format_context& context) const;
};
