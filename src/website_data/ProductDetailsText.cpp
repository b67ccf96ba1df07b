#include "website_data/ProductDetails.h"
#include "website_data/ProductDetailsFormatter.h"

#include "fundamentals/Join.h"
#include "fundamentals/OptionalFormatter.h"

#include <fmt/format.h>

#include <ostream>
#include <vector>

namespace tolvan::website_data {

namespace {

template <typename Items>
std::string joinedDetailsTexts(const Items& items, const char* separator)
{
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const auto& item : items) {
        texts.push_back(fmt::format("{}", item));
    }
    return fundamentals::string_algorithms::join(texts, separator);
}

}  // namespace

std::string toText(const ProductDetails::Links& links)
{
    return fmt::format("forum={}, store={}, support={}, logo={}", links.forum, links.store, links.support, links.logo);
}

std::string toText(const ProductDetails::Tag& tag)
{
    return fmt::format("id={}, name={}", tag.id, tag.name);
}

std::string toText(const ProductDetails::Feature& feature)
{
    return fmt::format("id={}, name={}", feature.id, feature.name);
}

std::string toText(const ProductDetails::SupportedOs& system)
{
    return fmt::format("os={:n}, versions='{}'", system.os, system.versions);
}

std::string toText(const ProductDetails::Media& media)
{
    return fmt::format("screenshots=[{}], videos=[{{{}}}]",
                       fundamentals::string_algorithms::join(media.screenshots, ", "),
                       joinedDetailsTexts(media.videos, "}, {"));
}

std::string toText(const ProductDetails& details)
{
    std::vector<std::string> localizations;
    for (const auto& [language, scopes] : details.localizations) {
        localizations.push_back(
            fmt::format("language={}, scopes=['{}']", language.code(),
                        fundamentals::string_algorithms::join(scopes.begin(), scopes.end(), "', '")));
    }
    return fmt::format("Product Details: product={}, links={{{}}}, tags=[{{{}}}], features=[{{{}}}], "
                       "localizations=[{{{}}}], supported operating systems=[{{{}}}], media={{{}}}, state={}, "
                       "horizontal cover='{}'",
                       details.productId.str(), details.links, joinedDetailsTexts(details.tags, "}, {"),
                       joinedDetailsTexts(details.features, "}, {"),
                       fundamentals::string_algorithms::join(localizations, "}, {"),
                       joinedDetailsTexts(details.supportedOperatingSystems, "}, {"), details.media, details.state,
                       details.horizontalCover);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails& details)
{
    return stream << toText(details);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails::Links& links)
{
    return stream << toText(links);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails::Tag& tag)
{
    return stream << toText(tag);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails::Feature& feature)
{
    return stream << toText(feature);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails::SupportedOs& system)
{
    return stream << toText(system);
}

std::ostream& operator<<(std::ostream& stream, const ProductDetails::Media& media)
{
    return stream << toText(media);
}

}  // namespace tolvan::website_data
