#include "product_management/ProductBuildIdentification.h"

#include <fmt/format.h>

#include <ostream>
#include <utility>

namespace tolvan::product_management {

using fundamentals::language::Language;

ProductBuildIdentification::ProductBuildIdentification(fundamentals::ProductId productId)
    : productId(std::move(productId)), language(fundamentals::language::UnknownQovLanguage)
{
}

ProductBuildIdentification::ProductBuildIdentification(fundamentals::ProductId productId,
                                                       const fundamentals::Optional<unsigned long long>& buildId,
                                                       std::set<fundamentals::ProductId> dlcs, const Language& language,
                                                       const fundamentals::Optional<std::string>& branch,
                                                       const fundamentals::Optional<unsigned long long>& latestBuildId)
    : productId(std::move(productId)), buildId(buildId), latestBuildId(latestBuildId), dlcs(std::move(dlcs)),
      language(language), branch(branch)
{
}

bool ProductBuildIdentification::operator==(const ProductBuildIdentification& other) const
{
    return productId.str() == other.productId.str() && buildId == other.buildId && branch == other.branch &&
           latestBuildId == other.latestBuildId && language == other.language && dlcs == other.dlcs;
}

std::string toText(const ProductBuildIdentification& identification)
{
    const Language unknown(fundamentals::language::UnknownQovLanguage);
    const std::string languageName =
        identification.language == unknown ? std::string("Unknown") : identification.language.englishName();
    std::string dlcs;
    for (const auto& dlc : identification.dlcs) {
        if (!dlcs.empty()) {
            dlcs += ' ';
        }
        dlcs += dlc.str();
    }
    return fmt::format("productId '{}' (language '{}' buildId '{}' latestBuildId '{}' branch '{}' dlcs '{}')",
                       identification.productId.str(), languageName, identification.buildId.valueOr(0ULL),
                       identification.latestBuildId.valueOr(0ULL), identification.branch.valueOr(std::string("(none)")),
                       dlcs);
}

std::ostream& operator<<(std::ostream& stream, const ProductBuildIdentification& identification)
{
    return stream << toText(identification);
}

}  // namespace tolvan::product_management

fmt::format_context::iterator fmt::formatter<tolvan::product_management::ProductBuildIdentification>::format(
    const tolvan::product_management::ProductBuildIdentification& identification, fmt::format_context& context) const
{
    const std::string text = tolvan::product_management::toText(identification);
    return std::copy(text.begin(), text.end(), context.out());
}
