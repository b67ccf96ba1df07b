/*
 * Checks the value types that name platforms, stores and streaming services, and the text forms
 * they share. A platform is a thin wrapper around a non-empty, case-sensitive code, so its
 * equality, order, hash and formatting are expected to follow the string inside. On top of that
 * stand one process-wide list of platforms and a separate rule for which codes are valid
 * externally. The store and streaming tests check exact matching against known names, where the
 * streaming names also accept hyphens for underscores.
 */
#include "fundamentals/SupportedPlatform.h"
#include "error_handling/TracedError.h"
#include "fundamentals/ContainerAlgorithms.h"
#include "fundamentals/StoreType.h"
#include "fundamentals/StreamingPlatform.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace tolvan::fundamentals {
namespace {

using namespace literals;

TEST(SupportedPlatformTest, DefaultIsUnknown)
{
    // A default-constructed platform is not empty but holds the code "unknown", which keeps the
    // rule that a code has at least one character.
    EXPECT_EQ(fmt::format("{}", SupportedPlatform()), "unknown");
    EXPECT_EQ(SupportedPlatform(), known_platform::Unknown);
    EXPECT_FALSE(isValidExternalPlatform(SupportedPlatform()));
}

TEST(SupportedPlatformTest, EmptyCodeIsRefusedByEveryConstructor)
{
    const std::string empty;
    // The constructions are wrapped in functions so that each one throws inside the try block
    // below, not while the vector is being built. They cover an lvalue, a temporary, the factory
    // and the literal.
    for (const auto& make : std::vector<std::function<SupportedPlatform()>>{
             [&] { return SupportedPlatform(empty); },
             [] { return SupportedPlatform(std::string()); },
             [&] { return SupportedPlatform::create(empty); },
             [] { return ""_platform; },
         }) {
        try {
            make();
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            EXPECT_EQ(error.message(), "Supported platform value cannot be empty");
        }
    }
}

TEST(SupportedPlatformTest, CodesAreTakenAsTheyStand)
{
    // The leading blank stays: codes are neither trimmed nor folded.
    EXPECT_EQ(SupportedPlatform::create(" steam").str(), " steam");
    EXPECT_NE("Steam"_platform, "steam"_platform);
    // Order goes by bytes: 'S' (0x53) comes before 's' (0x73), and a prefix such as "gw" before
    // "gw2".
    EXPECT_LT("Steam"_platform, "steam"_platform);
    EXPECT_LT("gw"_platform, "gw2"_platform);

    std::map<SupportedPlatform, int> ordered{{"steam"_platform, 1}, {"epic"_platform, 2}};
    EXPECT_EQ(ordered.begin()->first, known_platform::Epic);
    std::unordered_map<SupportedPlatform, int> hashed{{"steam"_platform, 1}};
    EXPECT_EQ(hashed.count(SupportedPlatform("steam")), 1u);
    // Equal hashes for the platform and its code show that the wrapper adds nothing of its own to
    // the hash.
    EXPECT_EQ(std::hash<SupportedPlatform>{}("steam"_platform), std::hash<std::string>{}("steam"));
}

TEST(SupportedPlatformTest, TextFormsAgree)
{
    std::ostringstream stream;
    stream << "epic"_platform;
    EXPECT_EQ(stream.str(), "epic");
    EXPECT_EQ(string_algorithms::toString("epic"_platform), "epic");
    // The format options are those of strings: width 6 pads "qov" with three blanks, and precision
    // 2 cuts "epic" to "ep".
    EXPECT_EQ(fmt::format("[{:>6}]", known_platform::Qov), "[   qov]");
    EXPECT_EQ(fmt::format("[{:.2}]", known_platform::Epic), "[ep]");
}

TEST(SupportedPlatformTest, NamedPlatforms)
{
    EXPECT_EQ(known_platform::Unknown.str(), "unknown");
    EXPECT_EQ(known_platform::Generic.str(), "generic");
    EXPECT_EQ(known_platform::Test.str(), "test");
    EXPECT_EQ(known_platform::Qov.str(), "qov");
    EXPECT_EQ(known_platform::XboxOne.str(), "xboxone");
    EXPECT_EQ(known_platform::Epic.str(), "epic");
}

TEST(SupportedPlatformTest, AllSupportedPlatformsIsOneListOf88Codes)
{
    const auto& platforms = allSupportedPlatforms();
    // Equal addresses show that the list is returned by reference and is not rebuilt for each
    // call.
    EXPECT_EQ(&platforms, &allSupportedPlatforms());
    ASSERT_EQ(platforms.size(), 88u);
    EXPECT_EQ(platforms.front(), known_platform::Qov);
    EXPECT_EQ(platforms.back(), "eaApp"_platform);
    // The positions are fixed too, so a new code inserted at the front would break this check and
    // the indexes below.
    EXPECT_EQ(std::vector<SupportedPlatform>(platforms.begin(), platforms.begin() + 5),
              (std::vector<SupportedPlatform>{known_platform::Qov, known_platform::Generic, known_platform::XboxOne,
                                              known_platform::Test, known_platform::Epic}));
    EXPECT_FALSE(container_algorithms::contains(platforms, known_platform::Unknown));
    // A set drops duplicates, so a size of 88 means that all codes differ.
    EXPECT_EQ(std::set<SupportedPlatform>(platforms.begin(), platforms.end()).size(), 88u) << "duplicate code";

    // Spot checks through the list, including the codes that begin with a digit.
    const std::vector<std::pair<std::size_t, std::string>> rows{
        {5, "uplay"}, {6, "steam"}, {42, "3do"}, {65, "gw2"}, {76, "3ds"}, {77, "pathofexile"}, {80, "gamesessions"}};
    for (const auto& [index, code] : rows) {
        EXPECT_EQ(platforms[index].str(), code) << index;
    }
    const auto withCapital = std::count_if(platforms.begin(), platforms.end(), [](const SupportedPlatform& platform) {
        // begin() and end() come from two calls of str(). The pair forms a valid range only while
        // str() returns a reference to the same string.
        return std::any_of(platform.str().begin(), platform.str().end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    });
    // The one code with a capital letter is "eaApp", the last entry checked above.
    EXPECT_EQ(withCapital, 1);
}

TEST(SupportedPlatformTest, ConcurrentFirstCallsSeeOneList)
{
    // Each thread writes its own element, and both joins come before the comparison, so the array
    // needs no lock.
    const std::vector<SupportedPlatform>* seen[2] = {nullptr, nullptr};
    std::thread first([&] { seen[0] = &allSupportedPlatforms(); });
    std::thread second([&] { seen[1] = &allSupportedPlatforms(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
}

TEST(SupportedPlatformTest, ValidExternalPlatforms)
{
    // The rule excludes the exact codes "unknown", "generic" and "qov" and does not look codes up
    // in the list. "Qov" passes although it cannot be listed, since "eaApp" is the only listed
    // code with a capital.
    const std::vector<std::pair<std::string, bool>> rows{
        {"unknown", false}, {"generic", false}, {"qov", false},  {"test", true},
        {"xboxone", true},  {"eaApp", true},    {"steem", true}, {"Qov", true},
    };
    for (const auto& [code, expected] : rows) {
        EXPECT_EQ(isValidExternalPlatform(SupportedPlatform(code)), expected) << code;
    }
}

TEST(SupportedPlatformTest, PerPlatformSettingsDiffer)
{
    using Flags = std::map<SupportedPlatform, bool>;
    const Flags before{{"steam"_platform, true}, {"epic"_platform, false}};
    const Flags after{{"epic"_platform, true}, {"itch"_platform, false}};
    // The result holds what has to be applied to get from the first map to the second: "epic"
    // changed, "itch" is new, and "steam" has disappeared and so gets the default false. "itch" is
    // reported although its value equals that default.
    EXPECT_EQ(container_algorithms::mapDifference(before, after, false),
              (Flags{{"epic"_platform, true}, {"itch"_platform, false}, {"steam"_platform, false}}));
}

TEST(StoreTypeTest, KnownStoreTypesAreExact)
{
    EXPECT_TRUE(isKnownStoreType(storeQovCom));
    EXPECT_TRUE(isKnownStoreType(StoreType("none")));
    // Store types match by exact case, and an empty one can be constructed but is not known.
    EXPECT_FALSE(isKnownStoreType(StoreType("QovCom")));
    EXPECT_FALSE(isKnownStoreType(StoreType("")));
    EXPECT_EQ(fmt::format("{}|{:>7}", storeQovCom, storeNone), "qovCom|   none");
}

TEST(StreamingPlatformTest, ValueNamesAndTheirHyphenatedForms)
{
    using Traits = enum_traits::EnumTraits<StreamingPlatform>;
    // A hyphen may stand for an underscore, but a blank may not, and capitals are refused. Text
    // without a match gives an empty optional, not an exception.
    const std::vector<std::pair<std::string, Optional<StreamingPlatform>>> rows{
        {"nvidia_geforce_now", StreamingPlatform::NvidiaGeforceNow},
        {"nvidia-geforce-now", StreamingPlatform::NvidiaGeforceNow},
        {"amazon_luna", StreamingPlatform::AmazonLuna},
        {"amazon-luna", StreamingPlatform::AmazonLuna},
        {"Amazon-Luna", nullOpt},
        {"amazon luna", nullOpt},
        {"", nullOpt},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(Traits::tryFromValueName(text), expected) << text;
    }
    EXPECT_EQ(Traits::toValueName(StreamingPlatform::AmazonLuna), "amazon_luna");
    // The default form is the name, r is the number, and f is the number followed by the name in
    // brackets. Writing always uses underscores, even though reading accepts hyphens.
    EXPECT_EQ(fmt::format("{} {:r} {:f}", StreamingPlatform::NvidiaGeforceNow, StreamingPlatform::AmazonLuna,
                          StreamingPlatform::AmazonLuna),
              "nvidia_geforce_now 1 1 (amazon_luna)");
    std::ostringstream stream;
    stream << StreamingPlatform::AmazonLuna;
    EXPECT_EQ(stream.str(), "amazon_luna");
    // The number 2 has no name, so asking for one throws, and the message carries the number.
    try {
        (void)Traits::toValueName(static_cast<StreamingPlatform>(2));
        ADD_FAILURE();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "Unrecognised conversion of the strong enumeration type StreamingPlatform(2) to its weak type "
                     "mapping.");
    }
}

}  // namespace
}  // namespace tolvan::fundamentals
