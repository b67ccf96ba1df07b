#include "product_modification/internals/PlacementOrder.h"

#include "content_system_base/ProductContentFile.h"
#include "fundamentals/StringAlgorithms.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tolvan::product_modification::internals {
namespace {

// A path as compared: case folded, each step after a '/', empty and "." steps left out.
std::string placementKey(std::string_view path)
{
    const std::string folded = fundamentals::string_algorithms::foldCase(path);
    std::string key;
    key.reserve(folded.size() + 1);
    std::size_t start = 0;
    while (start <= folded.size()) {
        const std::size_t end = std::min(folded.find('/', start), folded.size());
        const std::string_view step(folded.data() + start, end - start);
        if (!step.empty() && step != ".") {
            key += '/';
            key += step;
        }
        start = end + 1;
    }
    return key;
}

// Whether the part of the path below the longest root holding it is named plainly: ASCII only,
// and no step that a volume might take for another name (one ending in a dot or a space, which
// some drop, or one with a '~', which may stand for a short name). Only the part below the root:
// the roots are the user's folders, named as they like.
bool plainBelowRoots(std::string_view path, const std::vector<std::string>& roots, std::string_view ownRoot)
{
    std::size_t from = 0;
    const auto holds = [path](std::string_view root) {
        return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
               path[root.size()] == '/';
    };
    for (const std::string& root : roots) {
        if (holds(root)) {
            from = std::max(from, root.size());
        }
    }
    if (holds(ownRoot)) {
        from = std::max(from, ownRoot.size());
    }
    const std::string_view below = path.substr(from);
    if (!fundamentals::string_algorithms::isAscii(below) || below.find('~') != std::string_view::npos) {
        return false;
    }
    for (std::size_t end = below.find('/', 1);; end = below.find('/', end + 1)) {
        const std::size_t stop = end == std::string_view::npos ? below.size() : end;
        if (stop > 0 && (below[stop - 1] == '.' || below[stop - 1] == ' ') &&
            !(stop >= 2 && below[stop - 2] == '/' && below[stop - 1] == '.')) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
    }
}

bool liesBelow(std::string_view key, std::string_view folder)
{
    return key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0 && key[folder.size()] == '/';
}

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

bool placedSideBySide(const content_system_base::ProductContentFile& file, bool ofADependency, bool inTheGameFolder)
{
    return !ofADependency && inTheGameFolder && dynamic_cast<const content_system_base::GameFile*>(&file) != nullptr &&
           dynamic_cast<const content_system_base::SupportFile*>(&file) == nullptr &&
           dynamic_cast<const content_system_base::DependencyFile*>(&file) == nullptr;
}

bool placesAtItsName(const content_system_base::ProductContentFile& file)
{
    return dynamic_cast<const content_system_base::Directory*>(&file) == nullptr;
}

bool placementNamesMeet(const std::vector<FilePlacement>& plans, const std::vector<char>& named,
                        const std::vector<std::string>& givenRoots)
{
    std::vector<std::string> roots;
    for (const std::string& root : givenRoots) {
        if (!root.empty()) {
            roots.push_back(placementKey(root));
        }
    }
    std::unordered_set<std::string, KeyHash, std::equal_to<>> names;
    names.reserve(2 * plans.size());
    const auto add = [&names](std::string key) { return names.insert(std::move(key)).second; };
    for (std::size_t index = 0; index < plans.size(); ++index) {
        if (named[index] == 0) {
            continue;
        }
        const FilePlacement& plan = plans[index];
        if (!plainBelowRoots(plan.destination, givenRoots, plan.root) ||
            !plainBelowRoots(plan.source, givenRoots, plan.root)) {
            return true;
        }
        std::string root = placementKey(plan.root);
        if (!plan.root.empty() && std::find(roots.begin(), roots.end(), root) == roots.end()) {
            roots.push_back(std::move(root));
        }
        std::string destination = placementKey(plan.destination);
        std::string source = placementKey(plan.source);
        // Where the download is the game folder, a file may already lie at its place.
        if (!source.empty() && source != destination && !add(std::move(source))) {
            return true;
        }
        if (!add(std::move(destination))) {
            return true;
        }
    }
    // Every name lies below a root; a name that is the folder of another lies below the shortest
    // root that holds the other, so only the folders of each name below that root are looked up.
    for (const std::string& name : names) {
        std::size_t from = name.size();
        for (const std::string& root : roots) {
            if (liesBelow(name, root)) {
                from = std::min(from, root.size());
            }
        }
        if (from == name.size()) {
            return true;  // below no root of the run: nothing can be told of it
        }
        for (std::size_t slash = name.find('/', from + 1); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            if (names.find(std::string_view(name).substr(0, slash)) != names.end()) {
                return true;
            }
        }
    }
    return false;
}

std::vector<PlacementRun> placementRuns(const std::vector<FilePlacement>& plans, const std::vector<char>& sideBySide,
                                        const std::vector<char>& named, LandingWays ways,
                                        const std::vector<std::string>& roots, std::size_t least)
{
    if (plans.empty()) {
        return {};
    }
    if (ways != LandingWays::Plain || placementNamesMeet(plans, named, roots)) {
        return {{0, plans.size(), false}};
    }
    std::vector<PlacementRun> runs;
    std::size_t index = 0;
    while (index < plans.size()) {
        std::size_t end = index;
        while (end < plans.size() && sideBySide[end] != 0) {
            ++end;
        }
        if (end - index >= std::max<std::size_t>(least, 1)) {
            runs.push_back({index, end, true});
            index = end;
            continue;
        }
        // One by one: the files of a short run, or the next entry that is no such file.
        end = std::max(end, index + 1);
        if (!runs.empty() && !runs.back().sideBySide) {
            runs.back().end = end;
        } else {
            runs.push_back({index, end, false});
        }
        index = end;
    }
    return runs;
}

}  // namespace tolvan::product_modification::internals
