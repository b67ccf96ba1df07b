#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::user_library::internals {

// Where the information of a game in the library came from.
enum class GameInformationSource : std::int32_t {
    Manual = 0,
    Imported = 1,
};

}  // namespace tolvan::user_library::internals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::user_library::internals::GameInformationSource>
    : ValueNameTable<tolvan::user_library::internals::GameInformationSource> {
    using E = tolvan::user_library::internals::GameInformationSource;
    static constexpr std::string_view typeName = "GameInformationSource";
    static constexpr ValueName<E> valueNames[] = {
        {E::Manual, "manual"},
        {E::Imported, "imported"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::user_library::internals {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const GameInformationSource& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::user_library::internals
