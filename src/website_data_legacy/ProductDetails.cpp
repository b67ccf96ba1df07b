/*
 * Builds empty product records, tells which kinds of content a record carries, and turns its
 * stored languages text into a map. The record's emptiness test builds on the extended-section
 * test, so a field added to that list counts in both.
 */
#include "website_data_legacy/ProductDetails.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"
#include "json/Serializer.h"

#include <Poco/JSON/Object.h>

#include <utility>

namespace tolvan::website_data_legacy {

// The cast drops anything finer than a microsecond, because storedAt holds no smaller unit.
ProductDetails::ProductDetails(fundamentals::ProductId productId_, fundamentals::language::Language language_,
                               std::chrono::system_clock::time_point storedAt_)
    : productId(std::move(productId_)), language(language_),
      storedAt(std::chrono::time_point_cast<std::chrono::microseconds>(storedAt_))
{
}

bool ProductDetails::hasExtendedProperties() const
{
    // Each test asks whether a value is present, not what it is: an isPreorder of false still
    // counts.
    return availableLanguages || downloads || dlcDownloads || relatedProducts || dlcs || screenshots || videos ||
           changelog || inDevelopment || isPreorder || releaseDate;
}

bool ProductDetails::empty() const
{
    return !title && !links && !images && !hasExtendedProperties();
}

std::map<std::string, fundamentals::language::Language> productAvailableLanguages(const ProductDetails& details)
{
    std::map<std::string, fundamentals::language::Language> languages;
    Poco::JSON::Object::Ptr section;
    if (!details.availableLanguages || !json::Serializer::DeserializeFromBuffer(section, *details.availableLanguages) ||
        section.isNull()) {
        return languages;
    }
    for (const std::string& code : section->getNames()) {
        const std::string name = section->get(code).extract<std::string>();
        try {
            // For example, the member "en": "English" becomes the entry "English" with the
            // Language built from "en".
            languages.emplace(name, fundamentals::language::Language(code));
        } catch (const error_handling::TracedError& error) {
            service_library::Logger::Warning("Failed to add language '{}' ({}) for product '{}': {}", name, code,
                                             details.productId.str(), error.message());
        }
    }
    return languages;
}

}  // namespace tolvan::website_data_legacy
