/*
 * Checks the record that describes one operating system a product supports. It can be built from a
 * family flag, which supplies slug and name, or from a slug, which supplies the family. A set of
 * records can also be made from combined flags. The two directions treat the unknown differently:
 * a family without a name throws, while a strange slug is kept with the family Unknown.
 */
#include "client_base/SupportedOperatingSystem.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using tolvan::client_base::SupportedOperatingSystem;
using tolvan::fundamentals::nullOpt;
using tolvan::fundamentals::Optional;
using tolvan::fundamentals::OsCompatibility;

TEST(SupportedOperatingSystem, FamilyGivesSlugAndName)
{
    const SupportedOperatingSystem mac(OsCompatibility::MacOs, Optional<std::string>("10.15+"));
    EXPECT_EQ(mac.slug, "osx");
    EXPECT_EQ(mac.name, "macOS");
    EXPECT_EQ(mac.versions, Optional<std::string>("10.15+"));
    const SupportedOperatingSystem windows(OsCompatibility::Windows, nullOpt);
    EXPECT_EQ(windows.slug, "windows");
    EXPECT_EQ(windows.name, "Windows");
    const SupportedOperatingSystem linux(OsCompatibility::Linux, nullOpt);
    EXPECT_EQ(linux.slug, "linux");
    EXPECT_EQ(linux.name, "Linux");
}

TEST(SupportedOperatingSystem, FamilyThatIsNotOneFlagThrows)
{
    // The value 3 has two bits set, so it is a combination and has no single slug. Unknown fails
    // in the same way, and the message carries the number of the value.
    for (const auto family : {static_cast<OsCompatibility>(3), OsCompatibility::Unknown}) {
        try {
            SupportedOperatingSystem entry(family, nullOpt);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Unrecognised conversion of the strong enumeration type OsCompatibility(" +
                          std::to_string(static_cast<unsigned>(family)) + ") to its weak type mapping.");
        }
    }
}

TEST(SupportedOperatingSystem, SlugGivesTheFamilyOrUnknown)
{
    EXPECT_EQ(SupportedOperatingSystem("linux", "Linux").family, OsCompatibility::Linux);
    EXPECT_EQ(SupportedOperatingSystem("osx", "Mac").family, OsCompatibility::MacOs);
    EXPECT_EQ(SupportedOperatingSystem("windows", "Win").family, OsCompatibility::Windows);
    const SupportedOperatingSystem solaris("solaris", "Solaris");
    EXPECT_EQ(solaris.family, OsCompatibility::Unknown);
    EXPECT_EQ(solaris.slug, "solaris");
    // Slugs are matched with regard to case: "Windows" is no known slug, although "windows" is.
    EXPECT_EQ(SupportedOperatingSystem("Windows", "Windows").family, OsCompatibility::Unknown);
    EXPECT_FALSE(solaris.versions.hasValue());
}

TEST(SupportedOperatingSystem, SetFromFlagsIteratesWindowsMacLinux)
{
    // The value 7 sets the three lowest bits, one for each family. The expected order is that of
    // the families; sorted by slug it would be linux, osx, windows.
    const auto all = SupportedOperatingSystem::fromOsCompatibility(static_cast<OsCompatibility>(7));
    std::vector<std::string> slugs;
    for (const auto& entry : all) {
        slugs.push_back(entry.slug);
    }
    EXPECT_EQ(slugs, (std::vector<std::string>{"windows", "osx", "linux"}));
    EXPECT_TRUE(SupportedOperatingSystem::fromOsCompatibility(OsCompatibility::Unknown).empty());
    // The bit 8 belongs to no family here and is dropped without an error, so only the entry for 4
    // remains.
    EXPECT_EQ(SupportedOperatingSystem::fromOsCompatibility(static_cast<OsCompatibility>(8 | 4)).size(), 1u);
}

// Family and slug make up the identity. Two records that differ just in name or versions are
// duplicates to a set, which keeps the one inserted first, here "macOS" with its version "11".
TEST(SupportedOperatingSystem, EqualityIgnoresNameAndVersionsAndSetsKeepTheFirst)
{
    const SupportedOperatingSystem first(OsCompatibility::MacOs, "osx", "macOS", Optional<std::string>("11"));
    const SupportedOperatingSystem second(OsCompatibility::MacOs, "osx", "Mac OS X", nullOpt);
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == SupportedOperatingSystem(OsCompatibility::MacOs, "mac", "macOS", nullOpt));
    std::set<SupportedOperatingSystem> entries{first, second};
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->name, "macOS");
    // The versions are compared directly, because == would not notice that a copy had lost them.
    const SupportedOperatingSystem copy = first;
    EXPECT_EQ(copy.versions, Optional<std::string>("11"));
}

}  // namespace
