/*
 * Names the graphics card makers and gives the enum its text forms: the trait specialisation holds
 * a name table, and the stream operator writes a vendor through it.
 */
#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>

namespace tolvan::system_environment {

// The GPU vendors whose driver versions the client asks for.
enum class GpuVendors : std::int32_t {
    Nvidia = 0,
    Amd = 1,
    Intel = 2,
};

}  // namespace tolvan::system_environment

template <>
struct tolvan::fundamentals::enum_traits::EnumTraits<tolvan::system_environment::GpuVendors>
    : ValueNameTable<tolvan::system_environment::GpuVendors> {
    using E = tolvan::system_environment::GpuVendors;
    static constexpr std::string_view typeName = "GpuVendors";
    // A new enumerator needs its row here too, since the text forms are looked up in this table.
    static constexpr ValueName<E> valueNames[] = {{E::Nvidia, "Nvidia"}, {E::Amd, "Amd"}, {E::Intel, "Intel"}};
};

namespace tolvan::system_environment {

std::ostream& operator<<(std::ostream& stream, const GpuVendors& vendor);

}  // namespace tolvan::system_environment
