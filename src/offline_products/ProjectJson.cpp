/*
 * Turns the JSON object of a project file into a ProjectJson and renders its depots as text.
 * ProjectJson::parse goes from the "project" member to its products, reads the depots of each, and
 * takes the base product id last, so an error in a product is reported before one in the base id.
 * The whole walk runs inside asManifestError, because iterating an array can raise an error of the
 * JSON layer that the get calls do not convert. The stream operator and the fmt formatter both go
 * through toText and so print the same text.
 */
#include "offline_products/ProjectJson.h"

#include "content_system_base/ContentSystemErrors.h"
#include "json/JsonError.h"
#include "json/Object.h"
#include "json/internals/MessageText.h"

#include <fmt/format.h>

#include <ostream>

namespace tolvan::offline_products {
namespace {

using content_system_base::ManifestParsingError;

// The JSON layer's failures of the elements of an array come as its own error; the parse's callers
// catch manifest errors.
template <typename Call>
auto asManifestError(Call&& call)
{
    try {
        return call();
    } catch (const ManifestParsingError&) {
        // Caught first, so that a manifest error passes on unchanged and is not wrapped again if
        // the next handler would match it too.
        throw;
    } catch (const json::JsonError& error) {
        throw ManifestParsingError(error.message(), error);
    }
}

std::vector<ProjectJsonDepot> projectDepots(const json::Object& product)
{
    std::vector<ProjectJsonDepot> depots;
    // An empty array gives no depots, and the product is still kept.
    for (const json::Object& depot :
         product.get<json::Array<json::Object>, ManifestParsingError>("depots", "Product object")) {
        depots.emplace_back(depot);
    }
    return depots;
}

// A product id is text or a number; the JSON layer would read an object or an array as its text.
fundamentals::ProductId projectProductId(const json::Object& product)
{
    const auto& object = product.underlying();
    // A missing id skips this check and is reported by the get below.
    if (object.has("productId") && (object.isObject("productId") || object.isArray("productId"))) {
        throw ManifestParsingError(
            fmt::format("Cannot convert the value 'productId' in 'Product object' to a product id: {}",
                        json::internals::valueTextForMessage(object.get("productId"), "productId")));
    }
    return fundamentals::ProductId(product.get<std::string, ManifestParsingError>("productId", "Product object"));
}

}  // namespace

// The base class reads its conditions first, so an error there is reported before one in the
// folder.
ProjectJsonDepot::ProjectJsonDepot(const json::Object& object)
    : Depot(object), folder(object.get<std::string, ManifestParsingError>("folder", "Project.json depot object"))
{
}

ProjectJsonDepot::~ProjectJsonDepot() = default;

std::string toText(const ProjectJsonDepot& depot)
{
    return fmt::format("(Project.json depot: path='{:n}', {})", depot.folder,
                       content_system::internals::depotConditionsText(depot));
}

std::ostream& operator<<(std::ostream& stream, const ProjectJsonDepot& depot)
{
    return stream << toText(depot);
}

ProjectJson::Product::Product(fundamentals::ProductId productId_, std::vector<ProjectJsonDepot> depots_)
    : productId(std::move(productId_)), depots(std::move(depots_))
{
}

ProjectJson::ProjectJson(fundamentals::ProductId baseProductId_, std::set<Product> products_)
    : baseProductId(std::move(baseProductId_)), products(std::move(products_))
{
}

ProjectJson ProjectJson::parse(const json::Object& object)
{
    return asManifestError([&object] {
        const auto project = object.get<json::Object, ManifestParsingError>("project", "project.json");
        std::set<Product> products;
        for (const json::Object& product :
             project.get<json::Array<json::Object>, ManifestParsingError>("products", "Project object")) {
            // Depots and id are read in separate statements to fix which error comes first; as two
            // arguments of one call their order would be unspecified.
            std::vector<ProjectJsonDepot> depots = projectDepots(product);
            fundamentals::ProductId productId = projectProductId(product);
            // The set compares ids only, so a second product 7 is dropped together with its
            // depots. It has been parsed in full by then, so a malformed duplicate still fails the
            // file.
            products.insert(Product(std::move(productId), std::move(depots)));
        }
        fundamentals::ProductId baseProductId(
            project.get<std::string, ManifestParsingError>("baseProductId", "Project object"));
        return ProjectJson(std::move(baseProductId), std::move(products));
    });
}

}  // namespace tolvan::offline_products

fmt::format_context::iterator fmt::formatter<tolvan::offline_products::ProjectJsonDepot>::format(
    const tolvan::offline_products::ProjectJsonDepot& depot, fmt::format_context& context) const
{
    // The inherited string formatter does the output, so width and alignment in a format string
    // apply to the whole depot text.
    return fmt::formatter<fmt::string_view>::format(tolvan::offline_products::toText(depot), context);
}
