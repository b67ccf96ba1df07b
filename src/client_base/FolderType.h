#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <string>

namespace tolvan::client_base {

// The game folder that the pages can ask the client to show.
enum class FolderType : std::uint8_t {
    Installation = 0,
    Screenshots = 1,
};

// Exactly "installation" or "screenshots"; any other text throws std::logic_error
// "Unrecognized FolderType value: <text>".
FolderType toFolderType(const std::string& text);

}  // namespace tolvan::client_base

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<client_base::FolderType> : ValueNameTable<client_base::FolderType> {
    using E = client_base::FolderType;
    static constexpr std::string_view typeName = "FolderType";
    static constexpr ValueName<E> valueNames[] = {{E::Installation, "installation"}, {E::Screenshots, "screenshots"}};
};

}  // namespace tolvan::fundamentals::enum_traits
