/*
 * Renders a set of installed-files flags as names joined by "|", for streams and other text
 * output.
 */
#include "content_system/InstalledFilesDeserializationFlags.h"

#include <array>
#include <string_view>
#include <utility>

namespace tolvan::fundamentals::enum_traits {

std::string EnumTraits<content_system::InstalledFilesDeserializationFlags>::toValueName(
    const content_system::InstalledFilesDeserializationFlags& flags)
{
    using Flags = content_system::InstalledFilesDeserializationFlags;
    // The order here fixes the order in the text and differs from the bit order: 0x018 gives
    // "Directories|DependencyFiles", although DependencyFiles is the lower bit. None is left out
    // because hasFlag holds for it with any value. A new flag needs an entry here and a larger
    // array size, or it stays out of the text.
    static constexpr std::array<std::pair<Flags, std::string_view>, 9> textOrder{{
        {Flags::GameFiles, "GameFiles"},
        {Flags::SupportFiles, "SupportFiles"},
        {Flags::ExecutableSupportFiles, "ExecutableSupportFiles"},
        {Flags::SymbolicLinks, "SymbolicLinks"},
        {Flags::SupportDirectories, "SupportDirectories"},
        {Flags::Directories, "Directories"},
        {Flags::DependencyFiles, "DependencyFiles"},
        {Flags::DependencyDirectories, "DependencyDirectories"},
        {Flags::ReadChunks, "ReadChunks"},
    }};
    std::string text;
    for (const auto& [flag, name] : textOrder) {
        if (content_system::hasFlag(flags, flag)) {
            if (!text.empty()) {
                text += '|';
            }
            text += name;
        }
    }
    return text.empty() ? std::string("None") : text;
}

}  // namespace tolvan::fundamentals::enum_traits

namespace tolvan::content_system {

std::ostream& operator<<(std::ostream& stream, const InstalledFilesDeserializationFlags& flags)
{
    return fundamentals::enum_traits::writeTo(stream, flags);
}

}  // namespace tolvan::content_system
