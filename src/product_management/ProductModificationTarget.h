#pragma once

#include "product_management/ProductBuildIdentification.h"
#include "sql_fundamentals/Entity.h"

#include <fmt/core.h>

#include <functional>
#include <iosfwd>
#include <string>

namespace tolvan::product_management {

// Where a running installation, update or repair of a product is heading: the build, language,
// branch and DLCs, and the folder. Kept in tables ModificationTargets and BaseModificationTargets
// until the operation ends, so that it can be resumed, finished or undone after a restart.
class ProductModificationTarget : public sql_fundamentals::Entity {
public:
    // An empty target of the product, to be filled by retrieve.
    explicit ProductModificationTarget(fundamentals::ProductId productId);
    ProductModificationTarget(ProductBuildIdentification buildIdentification, std::string installationPath);

    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;
    std::function<void()> changeAnnouncement() const override;

    // Equal build identifications and matching paths.
    bool operator==(const ProductModificationTarget& other) const;

    ProductBuildIdentification buildIdentification;
    std::string installationPath;
};

// "{build identification}, installation path='{}'".
std::string toText(const ProductModificationTarget& target);
std::ostream& operator<<(std::ostream& stream, const ProductModificationTarget& target);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::ProductModificationTarget> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::ProductModificationTarget& target,
                                         fmt::format_context& context) const;
};
