#pragma once

#include "fundamentals/Optional.h"

#include <fmt/core.h>

#include <iosfwd>
#include <string>

namespace tolvan::client_base {

// One video of a product as the store and the games database describe it.
struct ProductVideo {
    std::string provider;
    std::string videoId;
    fundamentals::Optional<std::string> thumbnailId;
    fundamentals::Optional<std::string> name;
};

bool operator==(const ProductVideo& left, const ProductVideo& right);
std::ostream& operator<<(std::ostream& stream, const ProductVideo& video);

}  // namespace tolvan::client_base

// "'<name>' - <videoId>@<provider>, thumbnailId: <thumbnailId>", absent values as "<NULL>".
template <>
struct fmt::formatter<tolvan::client_base::ProductVideo> {
    constexpr auto parse(format_parse_context& context) { return context.begin(); }
    format_context::iterator format(const tolvan::client_base::ProductVideo& video, format_context& context) const;
};
