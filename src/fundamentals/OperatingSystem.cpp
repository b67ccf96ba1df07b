#include "fundamentals/OperatingSystem.h"

#include "error_handling/TracedError.h"
#include "service_library/Logger.h"

#include <cstdlib>
#include <string_view>

namespace tolvan::fundamentals::platform {

namespace {

constexpr std::string_view defaultMacOsVersion = "14.0";

struct SystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int microVersion = 0;
};

bool atLeast(const SystemVersion& version, int majorVersion, int minorVersion)
{
    return version.majorVersion != majorVersion ? version.majorVersion > majorVersion
                                                : version.minorVersion >= minorVersion;
}

// "major[.minor[.micro]]" with decimal numbers only; false for anything else.
bool parseVersion(std::string_view text, SystemVersion& version)
{
    int numbers[3] = {0, 0, 0};
    int count = 0;
    std::size_t position = 0;
    while (true) {
        if (count == 3) {
            return false;
        }
        std::size_t digits = 0;
        long value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' && digits < 6) {
            value = value * 10 + (text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        numbers[count++] = static_cast<int>(value);
        if (position == text.size()) {
            break;
        }
        if (text[position] != '.') {
            return false;
        }
        ++position;
    }
    version = {numbers[0], numbers[1], numbers[2]};
    return true;
}

SystemVersion reportedMacOsVersion()
{
    SystemVersion version;
    const char* configured = std::getenv("TOLVAN_MACOS_VERSION");
    if (configured != nullptr && parseVersion(configured, version)) {
        return version;
    }
    if (configured != nullptr) {
        service_library::Logger::Warning("TOLVAN_MACOS_VERSION '{}' is not a version; using {}.", configured,
                                         defaultMacOsVersion);
    }
    parseVersion(defaultMacOsVersion, version);
    return version;
}

// The number of a value of one of the two families; throws for Unsupported and beyond.
std::int32_t familyMember(OperatingSystem system)
{
    const auto value = static_cast<std::int32_t>(system);
    if (value >= static_cast<std::int32_t>(OperatingSystem::Unsupported)) {
        throw error_handling::TracedError("Unknown platform.");
    }
    return value;
}

}  // namespace

bool isMacOs(OperatingSystem system)
{
    return familyMember(system) <= static_cast<std::int32_t>(OperatingSystem::MacOsUnrecognized);
}

bool isWindows(OperatingSystem system)
{
    return familyMember(system) >= static_cast<std::int32_t>(OperatingSystem::WinXp);
}

OperatingSystem operatingSystemFor(SystemType type, int majorVersion, int minorVersion, int microVersion)
{
    const SystemVersion version{majorVersion, minorVersion, microVersion};
    switch (type) {
    case SystemType::MacOs:
        if (!atLeast(version, 10, 12)) {
            return OperatingSystem::Unsupported;
        }
        if (majorVersion > 14) {
            return OperatingSystem::MacOsUnrecognized;
        }
        if (majorVersion >= 12) {
            return static_cast<OperatingSystem>(majorVersion - 3);
        }
        if (atLeast(version, 11, 0)) {
            return OperatingSystem::MacOsBigSur;
        }
        if (atLeast(version, 10, 15)) {
            return OperatingSystem::MacOs1015;
        }
        if (atLeast(version, 10, 14)) {
            return OperatingSystem::MacOs1014;
        }
        if (atLeast(version, 10, 13)) {
            return OperatingSystem::MacOs1013;
        }
        return OperatingSystem::MacOs1012;
    case SystemType::Windows:
        if (!atLeast(version, 6, 1)) {
            return OperatingSystem::Unsupported;
        }
        if (atLeast(version, 10, 0)) {
            return microVersion >= 22000 ? OperatingSystem::Win11 : OperatingSystem::Win10;
        }
        if (atLeast(version, 6, 3)) {
            return OperatingSystem::Win81;
        }
        if (atLeast(version, 6, 2)) {
            return OperatingSystem::Win8;
        }
        return OperatingSystem::Win7;
    case SystemType::Other:
        break;
    }
    return OperatingSystem::Unsupported;
}

OperatingSystem operatingSystem()
{
    const SystemVersion version = reportedMacOsVersion();
    service_library::Logger::Trace("Detected operating system: '{}', version: '{}.{}.{}'.", "macOS",
                                   version.majorVersion, version.minorVersion, version.microVersion);
    return operatingSystemFor(SystemType::MacOs, version.majorVersion, version.minorVersion, version.microVersion);
}

OsBitness osBitness()
{
    return OsBitness::Bits64;
}

const std::vector<OperatingSystem>& supportedOperatingSystems()
{
    static const std::vector<OperatingSystem> systems = [] {
        std::vector<OperatingSystem> result;
        for (std::int32_t value = 0; value < static_cast<std::int32_t>(OperatingSystem::Unsupported); ++value) {
            result.push_back(static_cast<OperatingSystem>(value));
        }
        return result;
    }();
    return systems;
}

const std::vector<OsBitness>& osBitnesses()
{
    static const std::vector<OsBitness> bitnesses = {OsBitness::Bits32, OsBitness::Bits64};
    return bitnesses;
}

std::ostream& operator<<(std::ostream& stream, const OperatingSystem& system)
{
    return enum_traits::writeTo(stream, system);
}

std::ostream& operator<<(std::ostream& stream, const OsBitness& bitness)
{
    return enum_traits::writeTo(stream, bitness);
}

}  // namespace tolvan::fundamentals::platform
