/*
 * Checks Version, a number of four parts that is parsed from text, formatted, compared and stepped
 * up or down. Most checks go from text to Version and back through full, so a parsing or
 * formatting mistake shows as a differing string. Failures are expected as TracedError with an
 * exact message, which differs between a wrong number of parts, a part that is no fitting number
 * and a step past either end.
 */
#include "fundamentals/Version.h"
#include "error_handling/TracedError.h"

#include <QString>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <typeindex>

namespace {

using tolvan::fundamentals::Version;

// Uses the default format, which prints all four parts; parts missing from the parsed text
// therefore show as zeros.
std::string full(const Version& version)
{
    return fmt::format("{}", version);
}

TEST(Version, FormatsFullAndShort)
{
    const Version version("2.0.80.33");
    EXPECT_EQ(fmt::format("{}", version), "2.0.80.33");
    EXPECT_EQ(fmt::format("{:f}", version), "2.0.80.33");
    EXPECT_EQ(fmt::format("{:s}", version), "2.0.80");
    EXPECT_EQ(Version("1.2").str(false), "1.2.0");
    EXPECT_EQ(Version("1.2").str(true), "1.2.0.0");
    std::ostringstream stream;
    stream << version;
    EXPECT_EQ(stream.str(), "2.0.80.33");
    // fmt::runtime leaves the check of the format string to run time. A plain literal could be
    // rejected by the compiler instead, and there would be no exception to test.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:x}"), version), fmt::format_error);
    // At most one letter is accepted, even though s and f are both valid alone.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:sf}"), version), fmt::format_error);
}

struct ParseCase {
    std::string text;
    std::string expected;
};

class VersionParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParseTest, Parses)
{
    EXPECT_EQ(full(Version(GetParam().text)), GetParam().expected);
}

// Empty pieces are dropped before counting, so 1..2 has two parts. A piece is read as far as its
// digits go: 1a counts as 1, and a leading blank or plus sign is allowed. 65535 is the largest
// value of a part.
INSTANTIATE_TEST_SUITE_P(Cases, VersionParseTest,
                         ::testing::Values(ParseCase{"1.2", "1.2.0.0"}, ParseCase{" 1.2", "1.2.0.0"},
                                           ParseCase{"1a.2", "1.2.0.0"}, ParseCase{"1..2", "1.2.0.0"},
                                           ParseCase{"1.2.", "1.2.0.0"}, ParseCase{"+3.4.5", "3.4.5.0"},
                                           ParseCase{"65535.0.0.65535", "65535.0.0.65535"}));

TEST(Version, MalformedTextsGiveTheFormatError)
{
    // After empty pieces are dropped, two to four must remain: "..." leaves none, "1" leaves one
    // and the longest text leaves five.
    for (const std::string text : {"1", "", ".", "1.2.3.4.5", "..."}) {
        try {
            (void)Version(text);
            ADD_FAILURE() << text;
        } catch (const tolvan::error_handling::TracedError& error) {
            EXPECT_EQ(error.message(),
                      "The version '" + text + "' does not conform to the format Major.Minor.[Patch.Build].");
        }
    }
}

TEST(Version, PiecesThatDoNotConvertGiveTheConversionError)
{
    // The number of pieces is right here, but one has no digits, is negative or is too large:
    // 65536 is one above the limit, and 99999999999 does not even fit a 32-bit integer.
    for (const std::string text : {"1.x", "-1.2", "1.65536", "1.99999999999", "1.2.3.-5"}) {
        try {
            (void)Version(text);
            ADD_FAILURE() << text;
        } catch (const tolvan::error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Failed to convert the version '" + text + "' to integers.");
            EXPECT_EQ(error.rootTypes().size(), 1u);
        }
    }
}

TEST(Version, OtherConstructorsParseAlike)
{
    EXPECT_EQ(Version(QString("3.1.4")), Version(3, 1, 4, 0));
    EXPECT_EQ(Version("3.1.4.1"), Version(std::string("3.1.4.1")));
}

TEST(Version, OrderIsNumeric)
{
    // Compared as text, 1.10 would come before 1.9.
    EXPECT_GT(Version("1.10"), Version("1.9"));
    // A higher major part wins even against the largest values in the other three.
    EXPECT_GT(Version("2.0.0.0"), Version("1.65535.65535.65535"));
    EXPECT_EQ(Version("1.2"), Version("1.2.0.0"));
    EXPECT_LT(Version("1.2.3.4"), Version("1.2.3.5"));
}

struct StepCase {
    std::string from;
    // The steps are const members that return a new Version, so the one they are called on stays
    // unchanged.
    Version (Version::*step)() const;
    std::string expected;
};

class VersionStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(VersionStepTest, Steps)
{
    // The outer parentheses are needed because a call binds tighter than the .* operator.
    EXPECT_EQ(full((Version(GetParam().from).*GetParam().step)()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, VersionStepTest,
                         ::testing::Values(StepCase{"1.2.3.4", &Version::nextBuild, "1.2.3.5"},
                                           StepCase{"1.2.3.65535", &Version::nextBuild, "1.2.4.0"},
                                           StepCase{"1.2.3.4", &Version::nextPatch, "1.2.4.0"},
                                           StepCase{"1.2.65535.7", &Version::nextPatch, "1.3.0.0"},
                                           StepCase{"1.2.3.4", &Version::nextMinor, "1.3.0.0"},
                                           StepCase{"1.65535.3.4", &Version::nextMinor, "2.0.0.0"},
                                           StepCase{"1.2.3.4", &Version::nextMajor, "2.0.0.0"},
                                           StepCase{"1.2.3.4", &Version::previousBuild, "1.2.3.3"},
                                           StepCase{"1.2.0.0", &Version::previousBuild, "1.1.65535.65535"},
                                           StepCase{"1.2.3.4", &Version::previousPatch, "1.2.2.65535"},
                                           StepCase{"1.2.0.4", &Version::previousPatch, "1.1.65535.65535"},
                                           StepCase{"1.2.3.4", &Version::previousMinor, "1.1.65535.65535"},
                                           StepCase{"1.0.3.4", &Version::previousMinor, "0.65535.65535.65535"},
                                           StepCase{"1.2.3.4", &Version::previousMajor, "0.65535.65535.65535"}));

TEST(Version, SteppingPastTheEndsThrows)
{
    try {
        // Only the major part counts here: the nonzero lower parts do not help, since there is
        // nothing above major to borrow from.
        Version("0.9.9.9").previousMajor();
        FAIL() << "no error";
    } catch (const tolvan::error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "There cannot be a major version before zero!");
    }
    // The borrow passes through patch and minor and fails at major, so stepping a build can end in
    // the same error type as stepping a major.
    EXPECT_THROW(Version("0.0.0.0").previousBuild(), tolvan::error_handling::TracedError);
    try {
        // The carry runs through all four parts, and the message is therefore about the major
        // version.
        Version("65535.65535.65535.65535").nextBuild();
        FAIL() << "no error";
    } catch (const tolvan::error_handling::TracedError& error) {
        EXPECT_EQ(error.message(), "There cannot be a major version after the maximum integer value!");
    }
    EXPECT_THROW(Version("65535.0.0.0").nextMajor(), tolvan::error_handling::TracedError);
}

}  // namespace
