#pragma once

#include "product_modification/internals/PlacementLandings.h"
#include "product_modification/internals/ProductPaths.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tolvan::content_system_base {
class ProductContentFile;
}

namespace tolvan::product_modification::internals {

// The entries of a placement, in the build's order, cut into runs placed one after the other. A
// run of many files may be placed side by side, each thread with folders of its own, where no
// entry's placement can change where another lands or what it finds there:
//
// | the entries                                                           | placed           |
// | --- | --- |
// | at least `sideBySideLeast` files in a row whose ways the judgement    | side by side     |
// |   walked (`sideBySide` true: the game's and its DLCs' own files in    |                  |
// |   the game folder), with every way plain (LandingWays::Plain) and no  |                  |
// |   two names of the whole build meeting (placementNamesMeet)           |                  |
// | anything else (links, folders, support, dependency and extra files,   | one by one, in   |
// |   fewer files, names that meet anywhere in the build)                 | the build's order |
//
// With the ways plain, a file's place is its name: only two names that are one, or one that is
// the folder of another, could meet. The names are those of the whole build (`named`: every entry
// that puts something at its name), so that a file placed before a run cannot stand where a
// folder of the run goes either.
struct PlacementRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool sideBySide = false;

    bool operator==(const PlacementRun&) const = default;
};

inline constexpr std::size_t sideBySideLeast = 512;

// Whether the entry may be placed side by side: a file of the game or of its DLCs of its own (no
// support file, none of a dependency) whose place is in the game folder, the ways the judgement
// walks.
bool placedSideBySide(const content_system_base::ProductContentFile& file, bool ofADependency, bool inTheGameFolder);
// Whether the entry puts something at its name (every kind but a folder).
bool placesAtItsName(const content_system_base::ProductContentFile& file);

// `roots` are the folders the sources and destinations lie below (the download folder among them;
// each plan's own root counts too).
std::vector<PlacementRun> placementRuns(const std::vector<FilePlacement>& plans, const std::vector<char>& sideBySide,
                                        const std::vector<char>& named, LandingWays ways,
                                        const std::vector<std::string>& roots, std::size_t least = sideBySideLeast);

// Whether two of the sources and destinations of the plans marked in `named` are one name, or one
// is the folder of another, case folded (a file placed where it lies already counts once). A name
// below none of the roots meets, and so does one that is not plain ASCII: nothing can be told of
// them by their texts alone (a volume may fold and normalise them as it likes).
bool placementNamesMeet(const std::vector<FilePlacement>& plans, const std::vector<char>& named,
                        const std::vector<std::string>& roots);

}  // namespace tolvan::product_modification::internals
