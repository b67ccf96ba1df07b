/*
 * Translates between operating-system flags and the slugs and names used in store data.
 * fromOsCompatibility splits a flag set and builds each entry through the family constructor,
 * which takes its texts from textsOf. The slug constructor goes the other way through familyOf, so
 * the slugs in both functions must agree.
 */
#include "client_base/SupportedOperatingSystem.h"

#include <utility>

namespace tolvan::client_base {

namespace {

using fundamentals::OsCompatibility;

struct FamilyTexts {
    const char* slug;
    const char* name;
};

FamilyTexts textsOf(const OsCompatibility& family)
{
    // A combination such as Windows and Linux together matches no case and reaches the throw, as
    // Unknown does.
    switch (family) {
    case OsCompatibility::Windows:
        return {"windows", "Windows"};
    case OsCompatibility::MacOs:
        return {"osx", "macOS"};
    case OsCompatibility::Linux:
        return {"linux", "Linux"};
    case OsCompatibility::Unknown:
        break;
    }
    fundamentals::enum_traits::throwUnrecognisedEnumerator(family);
}

// The match is exact: "Windows" with a capital gives Unknown.
OsCompatibility familyOf(const std::string& slug)
{
    if (slug == "linux") {
        return OsCompatibility::Linux;
    }
    if (slug == "osx") {
        return OsCompatibility::MacOs;
    }
    if (slug == "windows") {
        return OsCompatibility::Windows;
    }
    return OsCompatibility::Unknown;
}

}  // namespace

SupportedOperatingSystem::SupportedOperatingSystem(const OsCompatibility& family,
                                                   fundamentals::Optional<std::string> versions)
    : SupportedOperatingSystem(family, textsOf(family).slug, textsOf(family).name, std::move(versions))
{
}

SupportedOperatingSystem::SupportedOperatingSystem(const OsCompatibility& family, std::string slug, std::string name,
                                                   fundamentals::Optional<std::string> versions)
    : family(family), slug(std::move(slug)), name(std::move(name)), versions(std::move(versions))
{
}

// The slug is kept even when its family is Unknown, and versions stays absent.
SupportedOperatingSystem::SupportedOperatingSystem(const std::string& slug, std::string name)
    : family(familyOf(slug)), slug(slug), name(std::move(name))
{
}

std::set<SupportedOperatingSystem> SupportedOperatingSystem::fromOsCompatibility(const OsCompatibility& families)
{
    std::set<SupportedOperatingSystem> result;
    for (const auto flag : {OsCompatibility::Linux, OsCompatibility::MacOs, OsCompatibility::Windows}) {
        // Tests one bit at a time, so each constructor call gets a single flag and textsOf does
        // not throw. With no known flag set the result is empty.
        if ((families & flag) != OsCompatibility::Unknown) {
            result.insert(SupportedOperatingSystem(flag, fundamentals::nullOpt));
        }
    }
    return result;
}

bool operator<(const SupportedOperatingSystem& left, const SupportedOperatingSystem& right)
{
    // Two entries with different unrecognised slugs are both Unknown, so a set keeps only the
    // first, although operator== tells them apart.
    return static_cast<std::uint32_t>(left.family) < static_cast<std::uint32_t>(right.family);
}

bool operator==(const SupportedOperatingSystem& left, const SupportedOperatingSystem& right)
{
    return left.family == right.family && left.slug == right.slug;
}

}  // namespace tolvan::client_base
