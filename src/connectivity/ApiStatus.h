#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::connectivity {

// Whether the store's services answer; Unknown until a first check has finished.
enum class ApiStatus : std::int32_t { Unknown = 0, Online = 1, Offline = 2 };

}  // namespace tolvan::connectivity

namespace tolvan::fundamentals::enum_traits {
template <>
struct EnumTraits<tolvan::connectivity::ApiStatus> : ValueNameTable<tolvan::connectivity::ApiStatus> {
    using E = tolvan::connectivity::ApiStatus;
    static constexpr std::string_view typeName = "ApiStatus";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "Unknown"}, {E::Online, "Online"}, {E::Offline, "Offline"}};
};
}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::connectivity {
inline std::ostream& operator<<(std::ostream& stream, const ApiStatus& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}
}  // namespace tolvan::connectivity
