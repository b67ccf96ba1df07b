#pragma once

#include "fundamentals/GameReleaseKey.h"

#include <cstdint>

namespace tolvan::external_platforms_fundamentals {

// Flags of what a platform's plug-in can do; only the ones the library asks about so far.
enum class Feature : std::uint32_t {
    None = 0,
    ImportInstalledGames = 0x1,
    LaunchGame = 0x4,
    InstallGame = 0x8,
    UninstallGame = 0x20,
    ImportLocalSize = 0x20000,
};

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
