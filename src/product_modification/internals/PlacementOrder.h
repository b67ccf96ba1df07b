#pragma once

#include "product_modification/internals/PlacementLandings.h"
#include "product_modification/internals/ProductPaths.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvan::product_modification::internals {

// The entries of a placement, in the build's order, cut into runs placed one after the other. A
// run of many files may be placed side by side, each thread with folders of its own, where no
// entry's placement can change where another lands or what it finds there:
//
// | the entries                                                           | placed           |
// | --- | --- |
// | at least `sideBySideLeast` files in a row (`sideBySide` true: a game, | side by side     |
// |   support or dependency file, not a global one), the ways plain       |                  |
// |   (LandingWays::Plain), no two of their sources and destinations one  |                  |
// |   name and none the folder of another, compared case folded           |                  |
// | anything else (links, folders, extras, fewer files, a shared name)    | one by one, in   |
// |                                                                       |   the build's order |
//
// With the ways plain, a file's place is its name: only two names that are one, or one that is
// the folder of another, could meet, and those runs are placed one by one.
struct PlacementRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool sideBySide = false;

    bool operator==(const PlacementRun&) const = default;
};

inline constexpr std::size_t sideBySideLeast = 512;

// `roots` are the folders the sources and destinations lie below (the download folder among them;
// each plan's own root counts too).
std::vector<PlacementRun> placementRuns(const std::vector<FilePlacement>& plans, const std::vector<char>& sideBySide,
                                        LandingWays ways, const std::vector<std::string>& roots,
                                        std::size_t least = sideBySideLeast);

// Whether two of the sources and destinations of plans [begin, end) are one name, or one is the
// folder of another, case folded (a file placed where it lies already counts once). A name below
// none of the roots meets: nothing can be told of it.
bool placementNamesMeet(const std::vector<FilePlacement>& plans, std::size_t begin, std::size_t end,
                        const std::vector<std::string>& roots);

}  // namespace tolvan::product_modification::internals
