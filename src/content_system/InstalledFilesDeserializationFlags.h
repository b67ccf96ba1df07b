#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::content_system {

// Which kinds of installed entries a read of a product's installed-files record returns, and
// whether the chunk hashes of the physical files come with them. A bit set of 32 bits.
enum class InstalledFilesDeserializationFlags : std::uint32_t {
    None = 0,
    GameFiles = 0x001,
    SupportFiles = 0x002,
    ExecutableSupportFiles = 0x004,
    DependencyFiles = 0x008,
    Directories = 0x010,
    SupportDirectories = 0x020,
    DependencyDirectories = 0x040,
    SymbolicLinks = 0x080,
    ReadChunks = 0x100,
    All = 0x1FF,
};

constexpr InstalledFilesDeserializationFlags operator|(InstalledFilesDeserializationFlags left,
                                                       InstalledFilesDeserializationFlags right)
{
    return static_cast<InstalledFilesDeserializationFlags>(static_cast<std::uint32_t>(left) |
                                                           static_cast<std::uint32_t>(right));
}

constexpr InstalledFilesDeserializationFlags operator&(InstalledFilesDeserializationFlags left,
                                                       InstalledFilesDeserializationFlags right)
{
    return static_cast<InstalledFilesDeserializationFlags>(static_cast<std::uint32_t>(left) &
                                                           static_cast<std::uint32_t>(right));
}

// True when every bit of `flag` is set in `flags`.
constexpr bool hasFlag(InstalledFilesDeserializationFlags flags, InstalledFilesDeserializationFlags flag)
{
    return (flags & flag) == flag;
}

}  // namespace tolvan::content_system

namespace tolvan::fundamentals::enum_traits {

// The text form: the names of the set flags joined by "|" in the order GameFiles, SupportFiles,
// ExecutableSupportFiles, SymbolicLinks, SupportDirectories, Directories, DependencyFiles,
// DependencyDirectories, ReadChunks; "None" when none of them is set. Other bits are ignored.
template <>
struct EnumTraits<content_system::InstalledFilesDeserializationFlags> {
    static constexpr std::string_view typeName = "InstalledFilesDeserializationFlags";
    static std::string toValueName(const content_system::InstalledFilesDeserializationFlags& flags);
};

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system {

std::ostream& operator<<(std::ostream& stream, const InstalledFilesDeserializationFlags& flags);

}  // namespace tolvan::content_system
