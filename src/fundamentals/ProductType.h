#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {

// What kind of product an id names.
enum class ProductType : std::int32_t {
    Game = 0,
    Dlc = 1,
    Pack = 2,
    Unknown = 3,
};

// "game", "dlc" and "pack", compared case-sensitively; every other text is Unknown. Never throws.
ProductType toProductType(const std::string& text);

std::ostream& operator<<(std::ostream& stream, const ProductType& type);

}  // namespace tolvan::fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::fundamentals::ProductType>
    : tolvan::fundamentals::enum_traits::ValueNameTable<tolvan::fundamentals::ProductType> {
    using ProductType = tolvan::fundamentals::ProductType;
    static constexpr std::string_view typeName = "ProductType";
    static constexpr ValueName<ProductType> valueNames[] = {
        {ProductType::Game, "game"},
        {ProductType::Dlc, "dlc"},
        {ProductType::Pack, "pack"},
        {ProductType::Unknown, "unknown"},
    };
};
