#pragma once

#include <map>
#include <set>
#include <string>

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::product_modification::internals {

// Where one installed file's content is needed in the new build: the relative names that receive
// it, and whether the new build also keeps it at its old place.
struct Relocation {
    std::set<std::string> targets;
    bool stillNeeded = false;

    friend bool operator==(const Relocation&, const Relocation&) = default;
};

// By installed relative name. Support files never take part; of several installed files with one
// content only the first (in iteration order) gives its content to the new places.
using RelocationPlan = std::map<std::string, Relocation>;

// The files of the installed build (base and DLCs) whose content the target build needs at other
// places, matched by MD5. Pure.
RelocationPlan planRelocations(const content_system::ProductContents& target,
                               const content_system::ProductContents& installed);

}  // namespace tolvan::product_modification::internals
