#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::content_system_base {

// The algorithms by which a patch file changes a file.
enum class DiffPatchAlgorithm : std::uint8_t {
    Unknown = 0,
    Xdelta3 = 1,
};

}  // namespace tolvan::content_system_base

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<tolvan::content_system_base::DiffPatchAlgorithm>
    : ValueNameTable<tolvan::content_system_base::DiffPatchAlgorithm> {
    using E = tolvan::content_system_base::DiffPatchAlgorithm;
    static constexpr std::string_view typeName = "DiffPatchAlgorithm";
    static constexpr ValueName<E> valueNames[] = {
        {E::Unknown, "Unknown"},
        {E::Xdelta3, "Xdelta3"},
    };
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system_base {

// Stream output: the value name.
inline std::ostream& operator<<(std::ostream& stream, const DiffPatchAlgorithm& value)
{
    return fundamentals::enum_traits::writeTo(stream, value);
}

}  // namespace tolvan::content_system_base

namespace tolvan::content_system_base {

// Xdelta3 for exactly "xdelta3" (letter case matters), Unknown for any other text.
DiffPatchAlgorithm diffPatchAlgorithmFromManifest(const std::string& algorithm);
// Every algorithm but Unknown can be applied.
bool isSupportedDiffPatchAlgorithm(DiffPatchAlgorithm algorithm);
bool isSupportedDiffPatchAlgorithm(const std::string& algorithm);

}  // namespace tolvan::content_system_base
