#pragma once

#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/ProductId.h"

#include <fmt/core.h>

#include <iosfwd>
#include <set>
#include <string>

namespace tolvan::product_management {

// The identity of an installed build of a base product: which build of which product, in which
// language, from which branch and with which DLCs. A plain value.
struct ProductBuildIdentification {
    // No build, no latest build, no DLCs, the unknown language, no branch.
    explicit ProductBuildIdentification(fundamentals::ProductId productId);
    ProductBuildIdentification(fundamentals::ProductId productId,
                               const fundamentals::Optional<unsigned long long>& buildId,
                               std::set<fundamentals::ProductId> dlcs, const fundamentals::language::Language& language,
                               const fundamentals::Optional<std::string>& branch,
                               const fundamentals::Optional<unsigned long long>& latestBuildId);

    bool operator==(const ProductBuildIdentification& other) const;
    bool operator!=(const ProductBuildIdentification& other) const { return !(*this == other); }

    fundamentals::ProductId productId;
    fundamentals::Optional<unsigned long long> buildId;
    fundamentals::Optional<unsigned long long> latestBuildId;
    std::set<fundamentals::ProductId> dlcs;
    fundamentals::language::Language language;
    fundamentals::Optional<std::string> branch;
};

// "productId '{}' (language '{}' buildId '{}' latestBuildId '{}' branch '{}' dlcs '{}')": the
// English name or "Unknown", 0 for absent build ids, "(none)" for no branch, the DLC ids joined
// by blanks.
std::string toText(const ProductBuildIdentification& identification);
std::ostream& operator<<(std::ostream& stream, const ProductBuildIdentification& identification);

}  // namespace tolvan::product_management

template <>
struct fmt::formatter<tolvan::product_management::ProductBuildIdentification> {
    constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const tolvan::product_management::ProductBuildIdentification& identification,
                                         fmt::format_context& context) const;
};
