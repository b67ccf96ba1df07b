#pragma once

#include "content_system/Depot.h"
#include "file_system/Path.h"
#include "fundamentals/ProductId.h"

#include <fmt/core.h>

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace tolvan::json {
class Object;
}

namespace tolvan::offline_products {

// A depot of a game repository's "project.json": the common conditions and the folder that holds
// its files.
class ProjectJsonDepot : public content_system::Depot {
public:
    // Throws ManifestParsingError for a missing or malformed member.
    explicit ProjectJsonDepot(const json::Object& object);
    ProjectJsonDepot(const ProjectJsonDepot&) = default;
    ProjectJsonDepot& operator=(const ProjectJsonDepot&) = default;
    ~ProjectJsonDepot() override;

    file_system::Path folder;
};

// "(Project.json depot: path='{:n}', OSes=[...], bitnesses=[...], languages=[...])".
std::string toText(const ProjectJsonDepot& depot);
std::ostream& operator<<(std::ostream& stream, const ProjectJsonDepot& depot);

// The parsed "project.json" of a game repository: the base product and, per product, its depots.
class ProjectJson {
public:
    struct Product {
        Product(fundamentals::ProductId productId, std::vector<ProjectJsonDepot> depots);

        fundamentals::ProductId productId;
        std::vector<ProjectJsonDepot> depots;

        friend bool operator<(const Product& left, const Product& right) { return left.productId < right.productId; }
    };

    ProjectJson(fundamentals::ProductId baseProductId, std::set<Product> products);

    // Throws ManifestParsingError at the first missing or malformed member; of two products with
    // one id the first is kept.
    static ProjectJson parse(const json::Object& object);

    fundamentals::ProductId baseProductId;
    std::set<Product> products;
};

}  // namespace tolvan::offline_products

template <>
struct fmt::formatter<tolvan::offline_products::ProjectJsonDepot> : fmt::formatter<fmt::string_view> {
    fmt::format_context::iterator format(const tolvan::offline_products::ProjectJsonDepot& depot,
                                         fmt::format_context& context) const;
};
