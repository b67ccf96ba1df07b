#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::backend_apis {

// The span of time into which the game-time service groups play time.
enum class GameTimeBucketSize : std::int32_t {
    Day = 0,
};

}  // namespace tolvan::backend_apis

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::backend_apis::GameTimeBucketSize> : ValueNameTable<tolvan::backend_apis::GameTimeBucketSize> {
    using E = tolvan::backend_apis::GameTimeBucketSize;
    static constexpr std::string_view typeName = "GameTimeBucketSize";
    static constexpr ValueName<E> valueNames[] = {
        {E::Day, "day"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::backend_apis {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const GameTimeBucketSize& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::backend_apis
