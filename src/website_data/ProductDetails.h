#pragma once

#include "client_base/ProductVideo.h"
#include "fundamentals/Language.h"
#include "fundamentals/Optional.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/ProductId.h"
#include "website_data/StoreProductState.h"

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvan::http {
class HttpRequest;
}

namespace tolvan::json {
class Object;
}

namespace tolvan::website_data {

// The store listing of a product as the games API and the catalog give it. A plain value.
struct ProductDetails {
    // Addresses of the product's pages, each when the document names one.
    struct Links {
        fundamentals::Optional<std::string> forum;
        fundamentals::Optional<std::string> store;
        fundamentals::Optional<std::string> support;
        fundamentals::Optional<std::string> logo;
        friend bool operator==(const Links&, const Links&) = default;
    };

    // A store tag: its slug and its name.
    struct Tag {
        std::string id;
        std::string name;
        friend bool operator==(const Tag&, const Tag&) = default;
    };

    // A store feature: its id and its name.
    struct Feature {
        std::string id;
        std::string name;
        friend bool operator==(const Feature&, const Feature&) = default;
    };

    // A parsed record never holds OsCompatibility::Unknown.
    struct SupportedOs {
        fundamentals::OsCompatibility os = fundamentals::OsCompatibility::Unknown;
        fundamentals::Optional<std::string> versions;
        friend bool operator==(const SupportedOs&, const SupportedOs&) = default;
    };

    struct Media {
        std::vector<std::string> screenshots;
        std::vector<client_base::ProductVideo> videos;
    };

    fundamentals::ProductId productId;
    Links links;
    std::vector<Tag> tags;
    std::vector<Feature> features;
    // For each language the scopes ("audio", "text", ...) the product is localized in.
    std::map<fundamentals::language::Language, std::set<std::string>> localizations;
    std::vector<SupportedOs> supportedOperatingSystems;
    Media media;
    StoreProductState state = StoreProductState::Default;
    fundamentals::Optional<std::string> horizontalCover;

    // The record of a games-API document; empty (with an error line) when the document cannot be
    // read. A bad tag, feature, video, localization, system or screenshot loses only that item.
    // Never throws.
    static fundamentals::Optional<ProductDetails> fromJson(const json::Object& document);
    // Empty, silently, for a text that is no JSON object; otherwise fromJson.
    static fundamentals::Optional<ProductDetails> fromRaw(const std::string& text);
};

// The text forms; the formatters of ProductDetailsFormatter.h give the same texts.
std::string toText(const ProductDetails& details);
std::string toText(const ProductDetails::Links& links);
std::string toText(const ProductDetails::Tag& tag);
std::string toText(const ProductDetails::Feature& feature);
std::string toText(const ProductDetails::SupportedOs& system);
std::string toText(const ProductDetails::Media& media);
std::ostream& operator<<(std::ostream& stream, const ProductDetails& details);
std::ostream& operator<<(std::ostream& stream, const ProductDetails::Links& links);
std::ostream& operator<<(std::ostream& stream, const ProductDetails::Tag& tag);
std::ostream& operator<<(std::ostream& stream, const ProductDetails::Feature& feature);
std::ostream& operator<<(std::ostream& stream, const ProductDetails::SupportedOs& system);
std::ostream& operator<<(std::ostream& stream, const ProductDetails::Media& media);

// The games-API request of the product's document in the language; sends nothing.
http::HttpRequest productDetailsRequest(const fundamentals::ProductId& productId,
                                        const fundamentals::language::Language& language);

}  // namespace tolvan::website_data
