#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>

namespace tolvan::operating_system {

// How serious the message of a native dialog is.
enum class DialogSeverity : std::int32_t {
    Information = 0,
    Warning = 1,
    Error = 2,
};

}  // namespace tolvan::operating_system

// No value names: the severity formats as its number.
template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::operating_system::DialogSeverity> {
    static constexpr std::string_view typeName = "DialogSeverity";
};
