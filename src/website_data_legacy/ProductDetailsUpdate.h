#pragma once

#include "fundamentals/JsonMessageBuilder.h"
#include "website_data_legacy/ProductDetails.h"

#include <memory>
#include <string>
#include <vector>

// The message "ProductDetailsUpdate" that hands product details to the pages and the overlay:
// {"Arguments":{"Values":[record, ...]},"Command":"ProductDetailsUpdate"}, the records in the order
// given. Any thread.
namespace tolvan::website_data_legacy {

namespace internals {
// The record's JSON form as text; throws TracedError in the unlikely case it cannot be rendered.
std::string renderProductDetailsForPages(const ProductDetails& details);
}  // namespace internals

// From JSON texts of records already rendered: each text goes into the message as it stands,
// neither parsed nor escaped, so callers pass only texts rendered from records.
template <typename Container>
std::string buildProductDetailsUpdateFromStrings(const Container& texts)
{
    using Builder = fundamentals::JsonMessageBuilder;
    std::vector<std::shared_ptr<Builder::JsonVar>> values;
    values.reserve(texts.size());
    for (const std::string& text : texts) {
        values.push_back(std::make_shared<Builder::JsonObjectLiteral>(text));
    }
    Builder builder;
    builder.makeCommand("ProductDetailsUpdate").addArrayProperty("Values", values);
    return builder.toString();
}

template <typename Container>
std::string buildProductDetailsUpdate(const Container& details)
{
    std::vector<std::string> texts;
    texts.reserve(details.size());
    for (const ProductDetails& record : details) {
        texts.push_back(internals::renderProductDetailsForPages(record));
    }
    return buildProductDetailsUpdateFromStrings(texts);
}

}  // namespace tolvan::website_data_legacy
