/*
 * Answers questions about a map from product id to name and language set. The acceptance rules are
 * not repeated here: both checks pass their data to helpers shared with the newer form, and the
 * version check uses the language check for single products.
 */
#include "content_system/legacy/AvailableProductLanguages.h"

#include "content_system/AvailableProductLanguages.h"
#include "product_management/ProductBuildIdentification.h"

namespace tolvan::content_system::legacy {

using fundamentals::ProductId;
using fundamentals::language::Language;

AvailableProductLanguages::AvailableProductLanguages(ProductsMap products) : m_products(std::move(products)) {}

// Assigning an equal value, the object itself included, leaves the map untouched, so references
// handed out by productName stay valid in that case.
AvailableProductLanguages& AvailableProductLanguages::operator=(const AvailableProductLanguages& other)
{
    if (*this != other) {
        m_products = other.m_products;
    }
    return *this;
}

std::set<ProductId> AvailableProductLanguages::productIds() const
{
    std::set<ProductId> ids;
    for (const auto& entry : m_products) {
        ids.insert(entry.first);
    }
    return ids;
}

// The reference points into the map and lives no longer than the product's entry.
const std::string& AvailableProductLanguages::productName(const ProductId& productId) const
{
    return m_products.at(productId).first;
}

AvailableProductLanguages::LanguageSet
AvailableProductLanguages::getLanguagesForProductId(const ProductId& productId) const
{
    return m_products.at(productId).second;
}

bool AvailableProductLanguages::isLanguageAccepted(const ProductId& productId, const Language& language) const
{
    const auto found = m_products.find(productId);
    // A null pointer stands for a product without entry, which the helper can thus tell from a
    // product whose language set is empty.
    return internals::isLanguageInSetAccepted(found == m_products.end() ? nullptr : &found->second.second, productId,
                                              language);
}

bool AvailableProductLanguages::isVersionKnown(
    const product_management::ProductBuildIdentification& identification) const
{
    return internals::isIdentificationAccepted(identification, [&](const ProductId& productId) {
        // The language comes from the identification and stays the same for whichever product the
        // helper asks about.
        return isLanguageAccepted(productId, identification.language);
    });
}

std::string AvailableProductLanguages::debugString() const
{
    std::string text;
    for (const auto& [productId, nameAndLanguages] : m_products) {
        text += nameAndLanguages.first + " in languages: [";
        for (const Language& language : nameAndLanguages.second) {
            // The separator follows each language, the last one too, so "German, English, "
            // precedes the closing bracket.
            text += language.englishName() + ", ";
        }
        text += "]; ";
    }
    return text;
}

}  // namespace tolvan::content_system::legacy
