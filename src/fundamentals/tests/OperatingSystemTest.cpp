/*
 * Covers how a system type and version become an operating system value, how the running system is
 * detected, and how these values are grouped, named and parsed. The mapping is tested as a
 * function of its arguments, apart from detection, which takes its macOS version from an
 * environment variable. The tests at the end deal with compatibility flags, which combine as bits
 * and have a stricter parser than their printed form suggests.
 */
#include "fundamentals/OperatingSystem.h"
#include "error_handling/TracedError.h"
#include "fundamentals/OsCompatibility.h"
#include "fundamentals/internals/ToEnum.h"
#include "service_library/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using namespace tolvan::fundamentals::platform;
using tolvan::fundamentals::OsCompatibility;
using tolvan::fundamentals::toOsCompatibility;
using tolvan::fundamentals::enum_traits::EnumTraits;

// One row of the mapping table: the inputs and the text of the value they should give. For Windows
// the third number is the build.
struct MappingCase {
    SystemType type;
    int majorVersion;
    int minorVersion;
    int microVersion;
    std::string expected;
};

// Runs the test body once for each row, so a wrong mapping is reported as its own failed case.
class OperatingSystemMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(OperatingSystemMappingTest, MapsTypeAndVersion)
{
    const auto& row = GetParam();
    EXPECT_EQ(fmt::format("{}", operatingSystemFor(row.type, row.majorVersion, row.minorVersion, row.microVersion)),
              row.expected);
}

// The rows sit at the edges of the ranges. On macOS, 10.11 is still unsupported, 10.16 counts as
// 10.15, and major versions 15 and 26 are newer than the known names. Windows 10 and 11 share
// version 10.0 and are told apart by build: 21999 gives win10 and 22000 gives win11. Another
// system type is unsupported whatever its version.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperatingSystemMappingTest,
    ::testing::Values(
        MappingCase{SystemType::MacOs, 10, 8, 0, "unsupported"},
        MappingCase{SystemType::MacOs, 10, 11, 6, "unsupported"}, MappingCase{SystemType::MacOs, 10, 12, 6, "osx1012"},
        MappingCase{SystemType::MacOs, 10, 13, 0, "osx1013"}, MappingCase{SystemType::MacOs, 10, 14, 0, "osx1014"},
        MappingCase{SystemType::MacOs, 10, 15, 7, "osx1015"}, MappingCase{SystemType::MacOs, 10, 16, 0, "osx1015"},
        MappingCase{SystemType::MacOs, 11, 7, 0, "macOS Big Sur"},
        MappingCase{SystemType::MacOs, 12, 0, 0, "macOS Monterey"},
        MappingCase{SystemType::MacOs, 13, 6, 0, "macOS Ventura"},
        MappingCase{SystemType::MacOs, 14, 2, 0, "macOS Sonoma"},
        MappingCase{SystemType::MacOs, 15, 0, 0, "osxUnrecognized"},
        MappingCase{SystemType::MacOs, 26, 1, 0, "osxUnrecognized"},
        MappingCase{SystemType::MacOs, 9, 9, 9, "unsupported"},
        MappingCase{SystemType::Windows, 5, 1, 2600, "unsupported"},
        MappingCase{SystemType::Windows, 6, 0, 6002, "unsupported"},
        MappingCase{SystemType::Windows, 6, 1, 7601, "win7"}, MappingCase{SystemType::Windows, 6, 2, 9200, "win8"},
        MappingCase{SystemType::Windows, 6, 3, 9600, "win81"}, MappingCase{SystemType::Windows, 10, 0, 19045, "win10"},
        MappingCase{SystemType::Windows, 10, 0, 21999, "win10"},
        MappingCase{SystemType::Windows, 10, 0, 22000, "win11"}, MappingCase{SystemType::Windows, 11, 0, 0, "win10"},
        MappingCase{SystemType::Other, 6, 1, 0, "unsupported"},
        MappingCase{SystemType::Other, 14, 0, 0, "unsupported"}));

TEST(OperatingSystemDetection, ReportsTheConfiguredMacOsVersion)
{
    ::unsetenv("TOLVAN_MACOS_VERSION");
    // With the variable unset the version is 14.0. It is read again at each call, so the changes
    // below take effect at once.
    EXPECT_EQ(operatingSystem(), OperatingSystem::MacOsSonoma);
    ::setenv("TOLVAN_MACOS_VERSION", "10.15.7", 1);
    EXPECT_EQ(operatingSystem(), OperatingSystem::MacOs1015);
    ::setenv("TOLVAN_MACOS_VERSION", "15", 1);
    // A major version alone is well formed; 15 is simply newer than the known names.
    EXPECT_EQ(operatingSystem(), OperatingSystem::MacOsUnrecognized);
    ::setenv("TOLVAN_MACOS_VERSION", "fourteen", 1);
    {
        // The capture lives in its own block, so it covers just this call, which logs both the
        // rejected text and the version used in its place.
        tolvan::service_library::LogCapture capture;
        EXPECT_EQ(operatingSystem(), OperatingSystem::MacOsSonoma);
        EXPECT_TRUE(capture.contains("TOLVAN_MACOS_VERSION 'fourteen' is not a version; using 14.0."));
        EXPECT_TRUE(capture.contains("Detected operating system: 'macOS', version: '14.0.0'."));
    }
    // An empty text, a dot at either end, a fourth part and a trailing letter each fall back to
    // 14.0 as a whole; the readable part, such as the 1 in "1a", is not used.
    for (const char* malformed : {"", "14.", ".1", "14.0.0.1", "1a"}) {
        ::setenv("TOLVAN_MACOS_VERSION", malformed, 1);
        EXPECT_EQ(operatingSystem(), OperatingSystem::MacOsSonoma) << malformed;
    }
    ::unsetenv("TOLVAN_MACOS_VERSION");
    EXPECT_EQ(osBitness(), OsBitness::Bits64);
    EXPECT_TRUE(isMacOs());
    EXPECT_FALSE(isWindows());
}

TEST(OperatingSystem, FamiliesAndTheUnknownPlatform)
{
    EXPECT_TRUE(isMacOs(OperatingSystem::MacOs108));
    EXPECT_TRUE(isMacOs(OperatingSystem::MacOsUnrecognized));
    EXPECT_FALSE(isWindows(OperatingSystem::MacOsUnrecognized));
    EXPECT_TRUE(isWindows(OperatingSystem::WinXp));
    EXPECT_FALSE(isMacOs(OperatingSystem::WinUnrecognized));
    // Neither value belongs to a family, and both questions throw instead of answering false. A
    // caller that may hold Unsupported has to rule it out before asking.
    for (const auto value : {OperatingSystem::Unsupported, static_cast<OperatingSystem>(40)}) {
        try {
            isMacOs(value);
            ADD_FAILURE() << "no error";
        } catch (const tolvan::error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Unknown platform.");
        }
        EXPECT_THROW(isWindows(value), tolvan::error_handling::TracedError);
    }
}

TEST(OperatingSystem, ListsAndValueNames)
{
    ASSERT_EQ(supportedOperatingSystems().size(), 21u);
    EXPECT_EQ(supportedOperatingSystems().front(), OperatingSystem::MacOs108);
    EXPECT_EQ(supportedOperatingSystems().back(), OperatingSystem::WinUnrecognized);
    EXPECT_EQ(osBitnesses(), (std::vector<OsBitness>{OsBitness::Bits32, OsBitness::Bits64}));
    EXPECT_EQ(EnumTraits<OperatingSystem>::tryFromValueName("macOS Ventura"),
              tolvan::fundamentals::Optional<OperatingSystem>(OperatingSystem::MacOsVentura));
    // Names must match exactly: "win10" is the text of the value, so the capital letter makes this
    // one unknown, as the trailing space does for "64 " below.
    EXPECT_FALSE(EnumTraits<OperatingSystem>::tryFromValueName("Win10").hasValue());
    EXPECT_EQ(EnumTraits<OsBitness>::tryFromValueName("64"),
              tolvan::fundamentals::Optional<OsBitness>(OsBitness::Bits64));
    EXPECT_FALSE(EnumTraits<OsBitness>::tryFromValueName("64 ").hasValue());
    EXPECT_EQ(fmt::format("{:f}", OperatingSystem::MacOsSonoma), "11 (macOS Sonoma)");
    // The number and the name differ here: the 32-bit value is number 0 and its text is "32".
    EXPECT_EQ(fmt::format("{:r} {}", OsBitness::Bits32, OsBitness::Bits32), "0 32");
    try {
        (void)EnumTraits<OperatingSystem>::toValueName(static_cast<OperatingSystem>(22));
        // Reached only if no exception came; a silent result for 22 would hide a value missing
        // from the name table.
        FAIL() << "no error";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unrecognised conversion of the strong enumeration type OperatingSystem(22) to its weak type "
                  "mapping.");
    }
    EXPECT_THROW((void)EnumTraits<OsBitness>::toValueName(static_cast<OsBitness>(2)), std::logic_error);
    // The same unknown name that gives an empty result from tryFromValueName is an error through
    // this converter.
    EXPECT_THROW(tolvan::fundamentals::internals::ToEnum<OperatingSystem>()("Win10"),
                 tolvan::error_handling::TracedError);
}

TEST(OsCompatibility, JoinedNamesAndStrictParsing)
{
    // The values are bits: 3 is Windows (1) plus MacOs (2), and 7 adds Linux (4). A number with
    // none of these bits, such as 0 or 8, prints as Unknown.
    EXPECT_EQ(fmt::format("{}", static_cast<OsCompatibility>(3)), "Windows|MacOs");
    EXPECT_EQ(fmt::format("{}", static_cast<OsCompatibility>(7)), "Windows|MacOs|Linux");
    EXPECT_EQ(fmt::format("{}", static_cast<OsCompatibility>(0)), "Unknown");
    EXPECT_EQ(fmt::format("{}", static_cast<OsCompatibility>(8)), "Unknown");
    // The largest 32-bit number comes out unchanged, so the raw form neither drops unknown bits
    // nor turns negative.
    EXPECT_EQ(fmt::format("{:r}", static_cast<OsCompatibility>(4294967295u)), "4294967295");
    EXPECT_EQ(fmt::format("{:f}", OsCompatibility::Linux), "4 (Linux)");
    EXPECT_EQ(toOsCompatibility("Unknown"), OsCompatibility::Unknown);
    EXPECT_EQ(toOsCompatibility("MacOs"), OsCompatibility::MacOs);
    // The parser takes one exact name. The joined text "Windows|MacOs", which formatting produces,
    // cannot be read back with it.
    for (const char* text : {"MacOS", "Windows|MacOs", "linux", ""}) {
        try {
            toOsCompatibility(text);
            ADD_FAILURE() << text;
        } catch (const std::logic_error& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unrecognized OsCompatibility value: ") + text);
        }
    }
}

}  // namespace
