#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::sql_fundamentals {

// The kind of a play task, stored in table PlayTaskTypes by its value name.
enum class PlayTaskType : std::uint8_t {
    BuiltIn = 0,         // a launch entry of the game that is not its primary one
    BuiltInPrimary = 1,  // the entry the game declares primary; keeps the type when the flag is cleared
    Custom = 2,          // an entry a user added
    Unknown = 3,         // not set; refused when stored
};

}  // namespace tolvan::sql_fundamentals

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::sql_fundamentals::PlayTaskType>
    : ValueNameTable<tolvan::sql_fundamentals::PlayTaskType> {
    using Type = tolvan::sql_fundamentals::PlayTaskType;
    static constexpr std::string_view typeName = "PlayTaskType";
    static constexpr ValueName<Type> valueNames[] = {
        {Type::BuiltIn, "BuiltIn"},
        {Type::BuiltInPrimary, "BuiltInPrimary"},
        {Type::Custom, "Custom"},
        {Type::Unknown, "Unknown"},
    };
};

namespace tolvan::sql_fundamentals {

// The type of that exact (case-sensitive) name; throws std::logic_error for any other text.
PlayTaskType toPlayTaskType(const std::string& text);
std::ostream& operator<<(std::ostream& stream, const PlayTaskType& type);

}  // namespace tolvan::sql_fundamentals
