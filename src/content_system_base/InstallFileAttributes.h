#pragma once

#include <cstdint>

namespace tolvan::content_system_base {

// What the installer does to an installed file besides writing it. A bit set of one byte.
enum class InstallFileAttributes : std::uint8_t {
    None = 0,
    // The file gets execute permission.
    Executable = 1,
    // The file is hidden.
    Hidden = 2,
};

constexpr InstallFileAttributes operator&(InstallFileAttributes left, InstallFileAttributes right)
{
    return static_cast<InstallFileAttributes>(static_cast<std::uint8_t>(left) & static_cast<std::uint8_t>(right));
}
constexpr InstallFileAttributes operator|(InstallFileAttributes left, InstallFileAttributes right)
{
    return static_cast<InstallFileAttributes>(static_cast<std::uint8_t>(left) | static_cast<std::uint8_t>(right));
}
constexpr InstallFileAttributes& operator&=(InstallFileAttributes& left, InstallFileAttributes right)
{
    return left = left & right;
}
constexpr InstallFileAttributes& operator|=(InstallFileAttributes& left, InstallFileAttributes right)
{
    return left = left | right;
}

// The attributes of a raw byte 0 to 3; any other value throws TracedError.
InstallFileAttributes toInstallFileAttributes(std::uint8_t raw);
constexpr std::uint8_t toUInt8(InstallFileAttributes attributes)
{
    return static_cast<std::uint8_t>(attributes);
}

// Executable when `executable`, or-ed with Hidden when `hidden`.
constexpr InstallFileAttributes determineGameFileFlags(bool executable, bool hidden)
{
    InstallFileAttributes attributes = InstallFileAttributes::None;
    if (executable) {
        attributes |= InstallFileAttributes::Executable;
    }
    if (hidden) {
        attributes |= InstallFileAttributes::Hidden;
    }
    return attributes;
}

}  // namespace tolvan::content_system_base
