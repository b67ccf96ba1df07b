/*
 * Parses depots from JSON text and checks how their conditions on operating system, bitness and
 * language decide whether a depot applies. A depot object is built from the parsed JSON, its lists
 * are compared with the expected ones, and depotMatches is asked about single conditions or all of
 * them together. Conditions that are not understood are logged and skipped, while missing or
 * malformed required fields throw. The product and dependency variants are also checked for their
 * own fields and their text form.
 */
#include "content_system/Depot.h"
#include "content_system/internals/Depots.h"
#include "content_system_base/ContentSystemErrors.h"
#include "service_library/LogCapture.h"
#include "json/Object.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

namespace tolvan::content_system {
namespace {

using fundamentals::language::Language;
using fundamentals::platform::OperatingSystem;
using fundamentals::platform::OsBitness;
using internals::ContentSystemDepot;
using internals::DependencyDepot;
using internals::ProductDepot;

// Holds the three fields a plain depot needs. The extra text is spliced in behind a comma, so it
// must be bare "key": value text without braces; an empty string leaves the object as it is.
json::Object depotObject(const std::string& extra)
{
    const std::string text = R"({"languages": ["en-US"], "size": 10, "manifest": "m1")" +
                             (extra.empty() ? std::string() : ", " + extra) + "}";
    return *json::Object::parse(text);
}

// Removes from the full supported list instead of building a new one, which keeps the order that
// the vector comparison depends on.
std::vector<OperatingSystem> depotSystems(std::initializer_list<OperatingSystem> excluded)
{
    std::vector<OperatingSystem> systems = fundamentals::platform::supportedOperatingSystems();
    for (const OperatingSystem system : excluded) {
        std::erase(systems, system);
    }
    return systems;
}

TEST(DepotTest, ConditionLists)
{
    const auto all = fundamentals::platform::supportedOperatingSystems();
    // Guards the cases below, which take the full list as their reference. Adding a supported
    // system means updating this count.
    ASSERT_EQ(all.size(), 21U);
    struct Case {
        std::string os;
        std::vector<OperatingSystem> expected;
        std::string logged;
    };
    // A missing, null or empty list means every system. An exclusion alone starts from the full
    // list, "*" wins over an exclusion in either order, and a name listed both ways is excluded.
    // The result follows the order of the supported list, so "win11", "osx1015" yields macOS
    // first. An unknown name adds nothing, and "!beos" gives no systems rather than all of them.
    const std::vector<Case> cases{
        {"", all, ""},
        {R"("os": null)", all, ""},
        {R"("os": [])", all, ""},
        {R"("os": ["!win10"])", depotSystems({OperatingSystem::Win10}), ""},
        {R"("os": ["win11", "osx1015"])", {OperatingSystem::MacOs1015, OperatingSystem::Win11}, ""},
        {R"("os": ["!win10", "*"])", all, ""},
        {R"("os": ["*", "!win10"])", all, ""},
        {R"("os": ["win10", "!win10"])", {}, ""},
        {R"("os": ["beos"])", {}, "OS conditional 'beos' failed to be handled: "},
        {R"("os": ["beos", "win7"])", {OperatingSystem::Win7}, "OS conditional 'beos' failed to be handled: "},
        {R"("os": ["!beos"])", {}, "OS conditional '!beos' failed to be handled: "},
    };
    for (const Case& entry : cases) {
        // A new capture per case keeps the message of an earlier unknown name from satisfying a
        // later check.
        service_library::LogCapture capture;
        const ContentSystemDepot depot(depotObject(entry.os));
        EXPECT_EQ(depot.operatingSystems, entry.expected) << entry.os;
        if (!entry.logged.empty()) {
            EXPECT_TRUE(capture.contains(entry.logged)) << entry.os;
        }
    }

    // With only two bitnesses, asking for 64 and excluding 32 come to the same list.
    const ContentSystemDepot only64(depotObject(R"("osBitness": ["64"])"));
    const ContentSystemDepot not32(depotObject(R"("osBitness": ["!32"])"));
    EXPECT_EQ(only64.bitnesses, std::vector<OsBitness>{OsBitness::Bits64});
    EXPECT_EQ(not32.bitnesses, only64.bitnesses);
    EXPECT_TRUE(depotMatches(only64, OsBitness::Bits64));
    EXPECT_FALSE(depotMatches(only64, OsBitness::Bits32));
    EXPECT_EQ(ContentSystemDepot(depotObject("")).bitnesses, fundamentals::platform::osBitnesses());
    service_library::LogCapture capture;
    // An unknown bitness leaves the list empty, and an empty parsed list matches nothing. That
    // differs from a missing "osBitness", which stands for both.
    const ContentSystemDepot none(depotObject(R"("osBitness": ["16"])"));
    EXPECT_TRUE(none.bitnesses.empty());
    EXPECT_TRUE(capture.contains("Bitness conditional '16' failed to be handled: "));
    EXPECT_FALSE(depotMatches(none, OperatingSystem::Win10, OsBitness::Bits64, Language("en-US")));
}

TEST(DepotTest, LanguagesAndMatching)
{
    service_library::LogCapture capture;
    // The unknown language is logged once and left out; the depot stays usable for the language
    // that was understood.
    const ContentSystemDepot english(*json::Object::parse(R"({"languages": ["en-US", "xx-XX"], "size": 4,
        "manifest": "m", "os": ["win10"]})"));
    EXPECT_EQ(capture.count("Failed to parse depot language 'xx-XX'. "), 1U);
    EXPECT_TRUE(depotMatches(english, Language("en-US")));
    EXPECT_FALSE(depotMatches(english, Language("de-DE")));
    // An unrecognized Windows version matches a depot that lists a Windows system, but a known
    // version has to be listed itself, so Win11 fails. An unrecognized macOS does not match a
    // depot meant for Windows.
    EXPECT_TRUE(depotMatches(english, OperatingSystem::WinUnrecognized));
    EXPECT_FALSE(depotMatches(english, OperatingSystem::Win11));
    EXPECT_FALSE(depotMatches(english, OperatingSystem::MacOsUnrecognized));
    EXPECT_TRUE(depotMatches(english, OperatingSystem::Win10, OsBitness::Bits32, Language("en-US")));

    // "*" matches any language asked for, and the missing system list matches any system. Without
    // "compressedSize" the value of "size" is used, here 4.
    const ContentSystemDepot neutral(*json::Object::parse(R"({"languages": ["*"], "size": 4, "manifest": "m"})"));
    EXPECT_TRUE(depotMatches(neutral, Language("de-DE")));
    EXPECT_TRUE(depotMatches(neutral, OperatingSystem::MacOsUnrecognized));
    EXPECT_EQ(neutral.compressedSize, 4U);

    // An empty language list matches no language, the opposite of an empty system list.
    const ContentSystemDepot nothing(*json::Object::parse(R"({"languages": [], "size": 4, "manifest": "m"})"));
    EXPECT_FALSE(depotMatches(nothing, Language("en-US")));
}

TEST(DepotTest, KindsFieldsErrorsAndTexts)
{
    const ProductDepot product(*json::Object::parse(
        R"({"languages": ["en-US"], "size": 10, "compressedSize": 7, "manifest": "abc", "productId": "1207",
            "os": ["win10"], "osBitness": ["64"]})"));
    EXPECT_EQ(product.productId, fundamentals::ProductId("1207"));
    EXPECT_EQ(product.compressedSize, 7U);
    // The text form lists all conditions in brackets, and the stream operator below must give
    // exactly the same text.
    EXPECT_EQ(fmt::format("{}", toText(product)),
              fmt::format("(Product depot: ID=1207, manifest=abc, compressed size=7, size=10, OSes=[win10], "
                          "bitnesses=[64], languages=[{}])",
                          Language("en-US")));
    std::ostringstream stream;
    stream << product;
    EXPECT_EQ(stream.str(), toText(product));

    // The compressed size is absent here, so the expected text shows the plain size of 1 in both
    // places.
    const DependencyDepot dependency(*json::Object::parse(
        R"({"languages": ["*"], "size": 1, "manifest": "dm", "dependencyId": "DirectX", "signature": "c2ln",
            "executable": {"path": "__redist/dx/setup", "arguments": "/s"}, "os": ["win10"], "osBitness": ["32"]})"));
    EXPECT_EQ(dependency.executablePath, "__redist/dx/setup");
    EXPECT_EQ(dependency.executableArguments, "/s");
    EXPECT_EQ(dependency.signature.encoded(), "c2ln");
    EXPECT_EQ(toText(dependency),
              fmt::format("(Dependency depot: ID=DirectX, executable path='__redist/dx/setup', executable "
                          "arguments='/s', manifest=dm, compressed size=1, size=1, OSes=[win10], bitnesses=[32], "
                          "languages=[{}], signature='c2ln')",
                          Language::NeutralLanguage));
    // The executable is optional: without it both path and arguments are empty and no error is
    // thrown.
    const DependencyDepot bare(*json::Object::parse(
        R"({"languages": ["*"], "size": 1, "manifest": "dm", "dependencyId": "X", "signature": "c2ln"})"));
    EXPECT_TRUE(bare.executablePath.empty());
    EXPECT_TRUE(bare.executableArguments.empty());

    // Returns "no error" when nothing is thrown, so the searches below fail in that case instead
    // of passing unnoticed. Exceptions other than ManifestParsingError escape and fail the test.
    const auto message = [](const std::string& text, auto make) {
        try {
            make(*json::Object::parse(text));
        } catch (const content_system_base::ManifestParsingError& error) {
            return error.message();
        }
        return std::string("no error");
    };
    // These objects lack languages, product ID and signature in turn. The first two messages must
    // name the kind of depot being parsed, the third the missing field.
    EXPECT_NE(message(R"({"size": 1, "manifest": "m"})", [](const json::Object& o) { ContentSystemDepot{o}; })
                  .find("Depot object"),
              std::string::npos);
    EXPECT_NE(
        message(R"({"languages": [], "size": 1, "manifest": "m"})", [](const json::Object& o) { ProductDepot{o}; })
            .find("Product depot object"),
        std::string::npos);
    EXPECT_NE(message(R"({"languages": [], "size": 1, "manifest": "m", "dependencyId": "X"})",
                      [](const json::Object& o) { DependencyDepot{o}; })
                  .find("'signature'"),
              std::string::npos);
    // A condition list of the wrong JSON type is reported as a JsonError, not as a
    // ManifestParsingError.
    EXPECT_THROW(ContentSystemDepot(*json::Object::parse(R"({"languages": [], "size": 1, "manifest": "m", "os": 5})")),
                 json::JsonError);
}

// Found by fuzzing the dependencies repository: a signature that is no Base64 escaped as the
// signature's own error.
TEST(DepotTest, ASignatureThatIsNoBase64IsTheDepotsParsingError)
{
    // The leading "?" is not in the Base64 alphabet, so decoding fails, and the message repeats
    // the value as it was given.
    const char* const input = "{\"dependencyId\": \"ISI\", \"languages\": [\"*\"], \"manifest\": \"cf9b0b3e\", "
                              "\"size\": \"1048576\", \"signature\": \"?2lnbmF0dXJlMg==\"}";
    try {
        DependencyDepot{*json::Object::parse(input)};
        ADD_FAILURE() << "no error";
    } catch (const content_system_base::ManifestParsingError& error) {
        EXPECT_EQ(error.message(),
                  "Cannot convert the value 'signature' in 'Dependency depot object' to a signature: ?2lnbmF0dXJlMg==");
    }
}

}  // namespace
}  // namespace tolvan::content_system
