#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::fundamentals {

// The operating-system families a game runs on, as bit flags; any combination is a valid value.
enum class OsCompatibility : std::uint32_t {
    Unknown = 0,
    Windows = 1,
    MacOs = 2,
    Linux = 4,
};

constexpr OsCompatibility operator|(OsCompatibility left, OsCompatibility right)
{
    return static_cast<OsCompatibility>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

constexpr OsCompatibility operator&(OsCompatibility left, OsCompatibility right)
{
    return static_cast<OsCompatibility>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

// Exactly "Unknown", "Windows", "MacOs" or "Linux"; any other text (a joined name included) throws
// std::logic_error "Unrecognized OsCompatibility value: <text>".
OsCompatibility toOsCompatibility(const std::string& text);

}  // namespace tolvan::fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<OsCompatibility> {
    static constexpr std::string_view typeName = "OsCompatibility";
    // The names of the set flags in the order Windows, MacOs, Linux joined by "|"; "Unknown" when
    // none of them is set. Other bits are ignored.
    static std::string toValueName(const OsCompatibility& value);
    // One family name, as toOsCompatibility accepts it.
    static Optional<OsCompatibility> tryFromValueName(const std::string_view& text);
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::fundamentals {

std::ostream& operator<<(std::ostream& stream, const OsCompatibility& value);

}  // namespace tolvan::fundamentals
