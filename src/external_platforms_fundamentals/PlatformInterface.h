#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::external_platforms_fundamentals {

// Flags of what a platform's plug-in can do, in flag order; a plug-in's features are a set of them
// (bit 0x10 names no feature).
enum class Feature : std::uint32_t {
    None = 0,
    ImportInstalledGames = 0x1,
    ImportOwnedGames = 0x2,
    LaunchGame = 0x4,
    InstallGame = 0x8,
    UninstallGame = 0x20,
    ImportAchievements = 0x40,
    ImportGameTime = 0x80,
    Chat = 0x100,
    ImportFriends = 0x200,
    ImportUsers = 0x400,
    VerifyGame = 0x800,
    ShutdownPlatformClient = 0x1000,
    LaunchPlatformClient = 0x2000,
    ImportGameLibrarySettings = 0x4000,
    ImportOsCompatibility = 0x8000,
    ImportUserPresence = 0x10000,
    ImportLocalSize = 0x20000,
    ImportSubscriptions = 0x40000,
    ImportSubscriptionGames = 0x80000,
};

// A set of features as its bits.
using Features = std::uint32_t;

// The names of the features the set holds, in flag order; {"None"} for the empty set.
std::vector<std::string> featureNames(Features features);
// Those names joined by "|": "None" for the empty set.
std::string featuresText(Features features);

// How a plug-in is offered to the user.
enum class PluginSupportType : std::int32_t {
    CommunityManuallyAdded = 0,
    CommunityRecommended = 1,
    CommunitySearchable = 2,
    Official = 3,
};

// "communityManuallyAdded", "communityRecommended", "communitySearchable" or "official";
// std::logic_error for another value.
std::string toString(PluginSupportType type);

// The state of a game installed through another platform, as bits: Installed 1, Running 2.
enum class LocalGameState : std::uint32_t {
    None = 0,
    Installed = 0x1,
    Running = 0x2,
};

constexpr bool hasLocalGameStateFlag(LocalGameState state, LocalGameState flag)
{
    return (static_cast<std::uint32_t>(state) & static_cast<std::uint32_t>(flag)) != 0;
}

// The local-games feature of a platform: what its plug-in last reported of each game. Any thread.
class LocalGamesImporter {
public:
    virtual ~LocalGamesImporter() = default;

    // None when the plug-in reported nothing for the game.
    virtual LocalGameState gameStatus(const fundamentals::GameReleaseKey& key) const = 0;
};

// What the library asks of a running platform. Any thread.
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

    virtual bool hasFeature(Feature feature) const = 0;
    // Throws TracedError when the platform lacks the local-games feature.
    virtual const LocalGamesImporter& localGamesImporter() const = 0;
};

}  // namespace tolvan::external_platforms_fundamentals
