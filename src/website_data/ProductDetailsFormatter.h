#pragma once

#include "website_data/ProductDetails.h"

#include <fmt/format.h>

namespace tolvan::website_data::internals {

// The formatters of the product-details parts write their toText forms.
template <typename T>
struct ProductDetailsTextFormatter : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const T& value, FormatContext& context) const
    {
        const std::string text = toText(value);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};

}  // namespace tolvan::website_data::internals

template <>
struct fmt::formatter<tolvan::website_data::ProductDetails>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails> {
};
template <>
struct fmt::formatter<tolvan::website_data::ProductDetails::Links>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails::Links> {
};
template <>
struct fmt::formatter<tolvan::website_data::ProductDetails::Tag>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails::Tag> {
};
template <>
struct fmt::formatter<tolvan::website_data::ProductDetails::Feature>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails::Feature> {
};
template <>
struct fmt::formatter<tolvan::website_data::ProductDetails::SupportedOs>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails::SupportedOs> {
};
template <>
struct fmt::formatter<tolvan::website_data::ProductDetails::Media>
    : tolvan::website_data::internals::ProductDetailsTextFormatter<tolvan::website_data::ProductDetails::Media> {
};
