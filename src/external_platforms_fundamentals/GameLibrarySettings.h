#pragma once

#include <set>
#include <string>

namespace tolvan::external_platforms_fundamentals {

// The settings one game has in the library of another platform, as its plug-in reports them: the
// tags the user gave it there and whether the user hid it. A plain value.
struct GameLibrarySettings {
    std::set<std::string> tags;
    bool hidden = false;

    friend bool operator==(const GameLibrarySettings&, const GameLibrarySettings&) = default;
};

}  // namespace tolvan::external_platforms_fundamentals
