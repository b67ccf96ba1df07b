#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::website_data {

// Where a product stands in the store.
enum class StoreProductState : std::int32_t {
    Default = 0,
    ComingSoon = 1,
    Preorder = 2,
    EarlyAccess = 3,
    Unavailable = 4,
};

}  // namespace tolvan::website_data

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::website_data::StoreProductState> : ValueNameTable<tolvan::website_data::StoreProductState> {
    using E = tolvan::website_data::StoreProductState;
    static constexpr std::string_view typeName = "StoreProductState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Default, "default"},         {E::ComingSoon, "comingSoon"},   {E::Preorder, "preorder"},
        {E::EarlyAccess, "earlyAccess"}, {E::Unavailable, "unavailable"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::website_data {

inline std::ostream& operator<<(std::ostream& stream, const StoreProductState& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::website_data
