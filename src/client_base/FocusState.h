#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::client_base {

// Whether the application, or one browser window, has the input focus.
enum class FocusState : std::int32_t {
    Focused = 0,
    Unfocused = 1,
    Unknown = 2,
};

}  // namespace tolvan::client_base

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<client_base::FocusState> : ValueNameTable<client_base::FocusState> {
    using E = client_base::FocusState;
    static constexpr std::string_view typeName = "FocusState";
    static constexpr ValueName<E> valueNames[] = {
        {E::Focused, "focused"}, {E::Unfocused, "unfocused"}, {E::Unknown, "unknown"}};
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::client_base {

std::ostream& operator<<(std::ostream& stream, const FocusState& state);

}  // namespace tolvan::client_base
