#pragma once

#include <cstdint>

namespace tolvan::external_platforms_fundamentals {

// Flags of what a platform's plug-in can do; only the ones the library asks about so far.
enum class Feature : std::uint32_t {
    None = 0,
    ImportInstalledGames = 0x1,
    ImportLocalSize = 0x20000,
};

// What the library asks of a running platform. Any thread.
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

    virtual bool hasFeature(Feature feature) const = 0;
};

}  // namespace tolvan::external_platforms_fundamentals
