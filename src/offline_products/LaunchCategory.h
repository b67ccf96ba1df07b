#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::offline_products {

// The kinds of play task a game found on disk has.
enum class LaunchCategory : std::int32_t {
    Undefined = 0,
    Game = 1,
    Launcher = 2,
    Tool = 3,
    Document = 4,
    LinkedExecutable = 5,
    Other = 6,
};

}  // namespace tolvan::offline_products

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::offline_products::LaunchCategory> : ValueNameTable<tolvan::offline_products::LaunchCategory> {
    using E = tolvan::offline_products::LaunchCategory;
    static constexpr std::string_view typeName = "LaunchCategory";
    static constexpr ValueName<E> valueNames[] = {
        {E::Undefined, "undefined"}, {E::Game, "game"},         {E::Launcher, "launcher"},
        {E::Tool, "tool"},           {E::Document, "document"}, {E::LinkedExecutable, "linked_executable"},
        {E::Other, "other"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::offline_products {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const LaunchCategory& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::offline_products
