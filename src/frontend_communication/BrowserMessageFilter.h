#pragma once

#include "fundamentals/ProductId.h"

#include <string>
#include <tuple>
#include <utility>

namespace tolvan::frontend_communication {

// Which page messages a callback takes: those whose top-level member `key` holds `value`, for one
// product or, with an empty product, for messages that name none. There is no wildcard: an empty
// product matches only an empty product.
struct BrowserMessageFilter {
    std::string key;
    std::string value;
    fundamentals::ProductId productId;

    BrowserMessageFilter() = default;
    BrowserMessageFilter(std::string filterKey, std::string filterValue, fundamentals::ProductId product = {})
        : key(std::move(filterKey)), value(std::move(filterValue)), productId(std::move(product))
    {
    }

    // ("Command", name, no product).
    static BrowserMessageFilter ForCommand(const std::string& name) { return {"Command", name}; }
    // ("GameViewCommand", name, product).
    static BrowserMessageFilter ForGameViewCommand(const std::string& name, const fundamentals::ProductId& productId)
    {
        return {"GameViewCommand", name, productId};
    }

    friend bool operator<(const BrowserMessageFilter& left, const BrowserMessageFilter& right)
    {
        return std::tie(left.key, left.value, left.productId.str()) <
               std::tie(right.key, right.value, right.productId.str());
    }
    friend bool operator==(const BrowserMessageFilter&, const BrowserMessageFilter&) = default;
};

}  // namespace tolvan::frontend_communication
