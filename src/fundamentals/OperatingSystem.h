#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

// The operating systems the client knows, the one it runs on, and for which it was built.
namespace tolvan::fundamentals::platform {

// Concrete versions of macOS and Windows (each family with a value for versions it does not
// recognise) and one value for every other system. The numbers and value names leave the process.
enum class OperatingSystem : std::int32_t {
    MacOs108 = 0,
    MacOs109 = 1,
    MacOs1010 = 2,
    MacOs1011 = 3,
    MacOs1012 = 4,
    MacOs1013 = 5,
    MacOs1014 = 6,
    MacOs1015 = 7,
    MacOsBigSur = 8,
    MacOsMonterey = 9,
    MacOsVentura = 10,
    MacOsSonoma = 11,
    MacOsUnrecognized = 12,
    WinXp = 13,
    Vista = 14,
    Win7 = 15,
    Win8 = 16,
    Win81 = 17,
    Win10 = 18,
    Win11 = 19,
    WinUnrecognized = 20,
    Unsupported = 21,
};

enum class OsBitness : std::int32_t {
    Bits32 = 0,
    Bits64 = 1,
};

// The family of a running system as the platform reports it.
enum class SystemType {
    MacOs,
    Windows,
    Other,
};

// Whether the client was built for that system: this client is the macOS one.
constexpr bool isMacOs()
{
    return true;
}
constexpr bool isWindows()
{
    return false;
}

// Family of a value; both throw a TracedError "Unknown platform." for Unsupported and beyond.
bool isMacOs(OperatingSystem system);
bool isWindows(OperatingSystem system);

// The value for a system of the given type and version (major, minor, micro = build number on
// Windows). A pure function: every row of the detection table is decided here.
OperatingSystem operatingSystemFor(SystemType type, int majorVersion, int minorVersion, int microVersion);

// The system the client runs on. The client behaves as the macOS client: the version comes from
// TOLVAN_MACOS_VERSION ("major[.minor[.micro]]", default "14.0"). Queried and logged on every call.
OperatingSystem operatingSystem();

OsBitness osBitness();

// Every value but Unsupported, in increasing order.
const std::vector<OperatingSystem>& supportedOperatingSystems();
// 32 and 64, in that order.
const std::vector<OsBitness>& osBitnesses();

}  // namespace tolvan::fundamentals::platform

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<platform::OperatingSystem> : ValueNameTable<platform::OperatingSystem> {
    using E = platform::OperatingSystem;
    static constexpr std::string_view typeName = "OperatingSystem";
    static constexpr ValueName<E> valueNames[] = {
        {E::MacOs108, "osx108"},
        {E::MacOs109, "osx109"},
        {E::MacOs1010, "osx1010"},
        {E::MacOs1011, "osx1011"},
        {E::MacOs1012, "osx1012"},
        {E::MacOs1013, "osx1013"},
        {E::MacOs1014, "osx1014"},
        {E::MacOs1015, "osx1015"},
        {E::MacOsBigSur, "macOS Big Sur"},
        {E::MacOsMonterey, "macOS Monterey"},
        {E::MacOsVentura, "macOS Ventura"},
        {E::MacOsSonoma, "macOS Sonoma"},
        {E::MacOsUnrecognized, "osxUnrecognized"},
        {E::WinXp, "winxp"},
        {E::Vista, "vista"},
        {E::Win7, "win7"},
        {E::Win8, "win8"},
        {E::Win81, "win81"},
        {E::Win10, "win10"},
        {E::Win11, "win11"},
        {E::WinUnrecognized, "winUnrecognized"},
        {E::Unsupported, "unsupported"},
    };
};

template <>
struct EnumTraits<platform::OsBitness> : ValueNameTable<platform::OsBitness> {
    using E = platform::OsBitness;
    static constexpr std::string_view typeName = "OsBitness";
    static constexpr ValueName<E> valueNames[] = {{E::Bits32, "32"}, {E::Bits64, "64"}};
};

}  // namespace tolvan::fundamentals::enum_traits

// Stream output: the "{}" text of the formatter.
namespace tolvan::fundamentals::platform {

std::ostream& operator<<(std::ostream& stream, const OperatingSystem& system);
std::ostream& operator<<(std::ostream& stream, const OsBitness& bitness);

}  // namespace tolvan::fundamentals::platform
