#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/ProductId.h"

#include <map>
#include <set>
#include <string>
#include <utility>

namespace tolvan::product_management {
struct ProductBuildIdentification;
}

namespace tolvan::content_system::legacy {

// The older in-memory form of the available languages, with the products' names, as the legacy
// installed-products index holds it. A plain value.
class AvailableProductLanguages {
public:
    using LanguageSet = std::set<fundamentals::language::Language>;
    using ProductsMap = std::map<fundamentals::ProductId, std::pair<std::string, LanguageSet>>;

    AvailableProductLanguages() = default;
    explicit AvailableProductLanguages(ProductsMap products);
    AvailableProductLanguages(const AvailableProductLanguages&) = default;
    AvailableProductLanguages& operator=(const AvailableProductLanguages& other);

    bool operator==(const AvailableProductLanguages& other) const { return m_products == other.m_products; }
    bool operator!=(const AvailableProductLanguages& other) const { return !(*this == other); }

    bool empty() const { return m_products.empty(); }
    const ProductsMap& products() const { return m_products; }
    std::set<fundamentals::ProductId> productIds() const;
    // Both throw std::out_of_range for a product without entry.
    const std::string& productName(const fundamentals::ProductId& productId) const;
    LanguageSet getLanguagesForProductId(const fundamentals::ProductId& productId) const;

    bool isLanguageAccepted(const fundamentals::ProductId& productId,
                            const fundamentals::language::Language& language) const;
    bool isVersionKnown(const product_management::ProductBuildIdentification& identification) const;

    // "{name} in languages: [{English name}, ...]; " per product.
    std::string debugString() const;

private:
    ProductsMap m_products;
};

}  // namespace tolvan::content_system::legacy
