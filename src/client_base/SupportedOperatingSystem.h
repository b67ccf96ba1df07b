#pragma once

#include "fundamentals/Optional.h"
#include "fundamentals/OsCompatibility.h"

#include <set>
#include <string>

namespace tolvan::client_base {

// One operating-system family of a product as the store presents it: the family flag, its slug in
// store data ("windows", "osx", "linux"), its display name and the store's text of supported
// versions. Ordered by family alone and equal by family and slug, so a set holds one entry per family.
struct SupportedOperatingSystem {
    // Slug and name derived from the family; throws std::logic_error unless it is exactly one flag.
    SupportedOperatingSystem(const fundamentals::OsCompatibility& family, fundamentals::Optional<std::string> versions);
    SupportedOperatingSystem(const fundamentals::OsCompatibility& family, std::string slug, std::string name,
                             fundamentals::Optional<std::string> versions);
    // The family derived from the slug: "linux", "osx" or "windows", else Unknown (no error).
    SupportedOperatingSystem(const std::string& slug, std::string name);

    // One entry per family flag that is set, iterating Windows, macOS, Linux.
    static std::set<SupportedOperatingSystem> fromOsCompatibility(const fundamentals::OsCompatibility& families);

    fundamentals::OsCompatibility family;
    std::string slug;
    std::string name;
    fundamentals::Optional<std::string> versions;
};

bool operator<(const SupportedOperatingSystem& left, const SupportedOperatingSystem& right);
bool operator==(const SupportedOperatingSystem& left, const SupportedOperatingSystem& right);

}  // namespace tolvan::client_base
