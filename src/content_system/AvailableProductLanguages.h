#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"
#include "sql_fundamentals/Entity.h"

#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace tolvan::product_management {
struct ProductBuildIdentification;
}

namespace tolvan::sql_fundamentals {
class ProductFamily;
}

namespace tolvan::content_system {

// The languages a build of a base product (or no particular build) offers, one set per product:
// the base product and each of its DLCs. An empty set, or one holding the neutral language,
// accepts every language. Kept in table AvailableLanguages, to which installed products refer;
// stored sets are never changed in place (remove, then store). A plain value.
class AvailableProductLanguages : public sql_fundamentals::Entity {
public:
    using LanguageSet = std::set<fundamentals::language::Language>;
    using LanguagesMap = std::map<fundamentals::ProductId, LanguageSet>;

    AvailableProductLanguages(fundamentals::ProductId baseId, fundamentals::Optional<unsigned long long> buildId);
    AvailableProductLanguages(fundamentals::ProductId baseId, fundamentals::Optional<unsigned long long> buildId,
                              LanguagesMap languages);
    AvailableProductLanguages(const AvailableProductLanguages&) = default;
    AvailableProductLanguages& operator=(const AvailableProductLanguages&) = default;
    ~AvailableProductLanguages() override;

    const fundamentals::ProductId& baseId() const { return m_baseId; }
    const fundamentals::Optional<unsigned long long>& buildId() const { return m_buildId; }
    const LanguagesMap& languages() const { return m_languages; }

    bool empty() const { return m_languages.empty(); }
    bool hasLanguages(const fundamentals::ProductId& productId) const;
    // Throws std::out_of_range for a product without entry.
    const LanguageSet& productLanguages(const fundamentals::ProductId& productId) const;
    std::set<fundamentals::ProductId> productIds() const;

    // A product without entry accepts no language.
    bool isLanguageAccepted(const fundamentals::ProductId& productId,
                            const fundamentals::language::Language& language) const;
    // The build's language is accepted for its product and for each of its DLCs.
    bool isVersionKnown(const product_management::ProductBuildIdentification& identification) const;
    bool isVersionKnown(const fundamentals::language::Language& language,
                        const sql_fundamentals::ProductFamily& family) const;

    bool operator==(const AvailableProductLanguages& other) const;
    bool operator!=(const AvailableProductLanguages& other) const { return !(*this == other); }

    // Reads the sets of the base product and its DLCs for the build; without rows of the base
    // product the object keeps its sets.
    sql_fundamentals::DatabaseOperationOutcome retrieve(sql_fundamentals::DatabaseSession& session) override;
    // Adds the rows that are missing.
    sql_fundamentals::DatabaseOperationOutcome store(sql_fundamentals::DatabaseSession& session) const override;
    // Deletes the build's rows of the products the object holds.
    void remove(sql_fundamentals::DatabaseSession& session) const override;
    bool exists(sql_fundamentals::DatabaseSession& session) const override;

private:
    fundamentals::ProductId m_baseId;
    fundamentals::Optional<unsigned long long> m_buildId;
    LanguagesMap m_languages;
};

// Drops the neutral language from a set that holds other languages too.
void createAvailableLanguagesList(AvailableProductLanguages::LanguageSet& languages);

// "base product ID={id}, languages: {product}=({code} {code}) ...".
std::string toText(const AvailableProductLanguages& languages);
std::ostream& operator<<(std::ostream& stream, const AvailableProductLanguages& languages);

namespace internals {

// The acceptance rule shared by both forms of the available languages.
bool isLanguageInSetAccepted(const AvailableProductLanguages::LanguageSet* languages,
                             const fundamentals::ProductId& productId,
                             const fundamentals::language::Language& language);
// True when `accepts` holds for the build's product and then for each of its DLCs, in order.
bool isIdentificationAccepted(const product_management::ProductBuildIdentification& identification,
                              const std::function<bool(const fundamentals::ProductId&)>& accepts);

}  // namespace internals

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::string_algorithms {
template <>
std::string toString<content_system::AvailableProductLanguages>(const content_system::AvailableProductLanguages& value);
}  // namespace tolvan::fundamentals::string_algorithms
