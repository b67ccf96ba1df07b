#pragma once

#include <string>

namespace tolvan::website_data {

// The store listing of a product as the games API and the catalog give it. Only the parts that
// the library's pieces carry so far.
struct ProductDetails {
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
};

}  // namespace tolvan::website_data
