#pragma once

#include "fundamentals/EnumTraits.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// What a platform offers, one bit per kind of work; a set of features is the bitwise or of its
// values and the empty set is None. The value names are also the names plug-ins report in their
// capabilities (except ImportOsCompatibility, which they send as "ImportOSCompatibility").
enum class Feature : std::uint32_t {
    None = 0,
    ImportInstalledGames = 1U << 0,
    ImportOwnedGames = 1U << 1,
    LaunchGame = 1U << 2,
    InstallGame = 1U << 3,
    UninstallGame = 1U << 5,
    ImportAchievements = 1U << 6,
    ImportGameTime = 1U << 7,
    Chat = 1U << 8,
    ImportFriends = 1U << 9,
    ImportUsers = 1U << 10,
    VerifyGame = 1U << 11,
    ShutdownPlatformClient = 1U << 12,
    LaunchPlatformClient = 1U << 13,
    ImportGameLibrarySettings = 1U << 14,
    ImportOsCompatibility = 1U << 15,
    ImportUserPresence = 1U << 16,
    ImportLocalSize = 1U << 17,
    ImportSubscriptions = 1U << 18,
    ImportSubscriptionGames = 1U << 19,
};

constexpr Feature operator|(Feature left, Feature right)
{
    return static_cast<Feature>(static_cast<std::uint32_t>(left) | static_cast<std::uint32_t>(right));
}

constexpr Feature operator&(Feature left, Feature right)
{
    return static_cast<Feature>(static_cast<std::uint32_t>(left) & static_cast<std::uint32_t>(right));
}

// Exactly one name as plug-ins send it ("ImportOSCompatibility" for 32768); a combination, "None"
// or any other text throws std::logic_error "Unrecognized Feature value: <text>".
Feature toFeature(const std::string& name);

// The value name (see the traits below).
std::ostream& operator<<(std::ostream& stream, const Feature& value);

}  // namespace tolvan::external_platforms_fundamentals

namespace tolvan::fundamentals::enum_traits {

template <>
struct EnumTraits<external_platforms_fundamentals::Feature> {
    static constexpr std::string_view typeName = "Feature";
    // The names of the set bits in ascending bit order joined by "|"; "None" when no named bit is
    // set. Bits without a name are left out.
    static std::string toValueName(const external_platforms_fundamentals::Feature& value);
};

}  // namespace tolvan::fundamentals::enum_traits
