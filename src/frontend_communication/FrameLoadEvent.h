#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::frontend_communication {

// The load events of a page frame.
enum class FrameLoadEvent : std::int32_t {
    LoadStart = 0,
    LoadEnd = 1,
    LoadRedirect = 2,
    LoadExternally = 3,
};

}  // namespace tolvan::frontend_communication

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::frontend_communication::FrameLoadEvent>
    : ValueNameTable<tolvan::frontend_communication::FrameLoadEvent> {
    using E = tolvan::frontend_communication::FrameLoadEvent;
    static constexpr std::string_view typeName = "FrameLoadEvent";
    static constexpr ValueName<E> valueNames[] = {
        {E::LoadStart, "LoadStart"},
        {E::LoadEnd, "LoadEnd"},
        {E::LoadRedirect, "LoadRedirect"},
        {E::LoadExternally, "LoadExternally"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::frontend_communication {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const FrameLoadEvent& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

// The event's value name; a value outside the enumeration throws std::logic_error.
inline std::string toString(FrameLoadEvent value)
{
    return fundamentals::enum_traits::EnumTraits<FrameLoadEvent>::toValueName(value);
}

}  // namespace tolvan::frontend_communication
