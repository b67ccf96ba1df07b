/*
 * Names the kinds of licence and makes them printable. The trait table supplies the texts that the
 * stream operator writes; a new kind needs a row there and a case in the path switch of
 * EulaLocations.cpp.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::content_system::eula {

// The kinds of end-user agreement a product comes with.
enum class EulaType : std::uint8_t {
    Qov = 0,
    Dependency = 1,
    Developer = 2,
    Custom = 3,
};

}  // namespace tolvan::content_system::eula

namespace tolvan::fundamentals::enum_traits {

// Must stand before the stream operator, whose call relies on this specialisation being declared
// already.
template <>
struct EnumTraits<tolvan::content_system::eula::EulaType> : ValueNameTable<tolvan::content_system::eula::EulaType> {
    using E = tolvan::content_system::eula::EulaType;
    static constexpr std::string_view typeName = "EulaType";
    static constexpr ValueName<E> valueNames[] = {
        {E::Qov, "QOV"},
        {E::Dependency, "Dependency"},
        {E::Developer, "Developer"},
        {E::Custom, "Custom"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system::eula {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const EulaType& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::content_system::eula
