/*
 * Feeds raw download and DLC texts, wrapped in ProductDetails, to a GoodiesGamePiece and compares
 * the JSON text it then holds. One table covers input that can be read, where entries of the game
 * and its DLCs merge into four lists. The other covers input that cannot, where setValue must not
 * throw, must log once and must leave the earlier value in place. The comparison is on whole
 * strings, so key order and explicit nulls are part of what is checked.
 */
#include "fundamentals/GameReleaseKey.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/JsonGamePieces.h"
#include "website_data_legacy/ProductDetails.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using fundamentals::nullOpt;
using fundamentals::Optional;
using ::testing::HasSubstr;

const fundamentals::GameReleaseKey goodiesTestKey("qov_100");

// A nullOpt argument leaves that text absent, which is not the same as having no details at all:
// without a downloads text the piece reports a failure.
website_data_legacy::ProductDetails goodiesTestDetails(Optional<std::string> downloads, Optional<std::string> dlcs)
{
    website_data_legacy::ProductDetails details(fundamentals::ProductId("100"),
                                                fundamentals::language::Language("en-US"),
                                                std::chrono::system_clock::time_point());
    details.downloads = std::move(downloads);
    details.dlcDownloads = std::move(dlcs);
    return details;
}

// The marker is not JSON, so a piece that was never given a value cannot match an expected text by
// accident.
std::string goodiesTestText(const GoodiesGamePiece& piece)
{
    return piece.value() == nullptr ? std::string("<no value>") : piece.value()->serialized();
}

// A list without entries is written as null under its key, not left out. This text is also the
// starting value in the failure test.
const std::string goodiesNulls = R"({"bonuses":null,"installers":null,"languagePacks":null,"patches":null})";

TEST(GoodiesGamePiece, ListsGatherTheGameFirstThenEachDlc)
{
    struct Case {
        std::string name;
        Optional<website_data_legacy::ProductDetails> details;
        std::string expected;
    };
    // The game's entries carry qov_100, while a DLC's key is built from its own id, so 200 becomes
    // qov_200. The short language "en" is written as "en-US", total_size becomes size, a missing
    // size or installer version becomes null, and the numeric bonus id 12 becomes the string "12".
    const std::vector<Case> cases = {
        {"no details", nullOpt, goodiesNulls},
        {"no lists", goodiesTestDetails(std::string(R"({"other":1,"patches":null})"), nullOpt), goodiesNulls},
        {"installers of game and dlc",
         goodiesTestDetails(
             std::string(R"({"installers":[{"id":"i1","name":"Setup","os":"windows","language":"en","total_size":5},)"
                         R"({"id":"i2","name":"Setup","os":"linux","language":"pl-PL","version":"1.0"}]})"),
             std::string(R"([{"id":200,"downloads":{"installers":[{"id":"d1","name":"DLC","os":"windows",)"
                         R"("language":"de-DE"}]}}])")),
         R"({"bonuses":null,"installers":[)"
         R"({"gameReleaseKey":"qov_100","id":"i1","language":"en-US","name":"Setup","os":"windows","size":5,"version":null},)"
         R"({"gameReleaseKey":"qov_100","id":"i2","language":"pl-PL","name":"Setup","os":"linux","size":null,"version":"1.0"},)"
         R"({"gameReleaseKey":"qov_200","id":"d1","language":"de-DE","name":"DLC","os":"windows","size":null,"version":null}],)"
         R"("languagePacks":null,"patches":null})"},
        {"patch of a dlc only, bonus and language pack of the game",
         goodiesTestDetails(std::string(R"({"bonus_content":[{"id":12,"name":"Soundtrack"}],)"
                                        R"("language_packs":[{"id":"lp","name":"Polish","language":"pl-PL"}]})"),
                            std::string(R"([{"id":201,"downloads":{"patches":[{"id":"p","name":"Patch","os":"linux",)"
                                        R"("language":"en-US","version":"2","total_size":7}]}}])")),
         R"({"bonuses":[{"gameReleaseKey":"qov_100","id":"12","name":"Soundtrack","size":null}],"installers":null,)"
         R"("languagePacks":[{"gameReleaseKey":"qov_100","id":"lp","language":"pl-PL","name":"Polish","os":null,"size":null,"version":null}],)"
         R"("patches":[{"gameReleaseKey":"qov_201","id":"p","language":"en-US","name":"Patch","os":"linux","size":7,"version":"2"}]})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        GoodiesGamePiece piece(goodiesTestKey);
        piece.setValue(testCase.details);
        EXPECT_EQ(goodiesTestText(piece), testCase.expected);
    }
}

TEST(GoodiesGamePiece, AnyReadingFailureIsLoggedOnceAndKeepsTheValue)
{
    // Only the version is missing. An installer may lack it and gets null, but a patch without it
    // makes the whole reading fail.
    const std::string patchWithoutVersion =
        R"({"patches":[{"id":"p","name":"Patch","os":"linux","language":"en-US"}]})";
    struct Case {
        std::string name;
        Optional<std::string> downloads;
        Optional<std::string> dlcs;
        std::string fragment;
    };
    // The fragment is the part of the log that tells the causes apart, either a full message or
    // the name of the offending member or value. The bonus id 4294967296 is 2^32, one more than an
    // unsigned 32-bit number can hold.
    const std::vector<Case> cases = {
        {"patch without version", patchWithoutVersion, nullOpt, "version"},
        {"no downloads text", nullOpt, nullOpt, "Cannot extract goodies download game piece data when it's missing."},
        {"downloads not json", std::string("{"), nullOpt, "Failed to extract goodies download game piece data."},
        {"downloads an array", std::string("[]"), nullOpt, "Failed to extract goodies download game piece data."},
        {"dlcs not an array", std::string("{}"), std::string("{}"),
         "Failed to extract goodies download DLC game piece data."},
        {"dlc without downloads", std::string("{}"), std::string(R"([{"id":5}])"),
         "Failed to extract goodies download DLC missing downloads."},
        {"dlc not an object", std::string("{}"), std::string(R"([7])"),
         "Failed to extract goodies download DLC game piece data."},
        {"dlc id not a number", std::string("{}"), std::string(R"([{"id":"x","downloads":{}}])"),
         "Failed to extract goodies download DLC game piece data."},
        {"unknown language", std::string(R"({"installers":[{"id":"i","name":"n","os":"w","language":"zz-ZZ"}]})"),
         nullOpt, "zz-ZZ"},
        {"installer without os", std::string(R"({"installers":[{"id":"i","name":"n","language":"en-US"}]})"), nullOpt,
         "os"},
        {"bonus id too large", std::string(R"({"bonus_content":[{"id":4294967296,"name":"n"}]})"), nullOpt, "id"},
        {"list not an array", std::string(R"({"installers":{}})"), nullOpt, "installers"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        GoodiesGamePiece piece(goodiesTestKey);
        // Gives the piece a known value before the capture starts, so only the second setValue can
        // add to the count below.
        piece.setValue(nullOpt);
        const service_library::LogCapture capture(3);
        ASSERT_NO_THROW(piece.setValue(goodiesTestDetails(testCase.downloads, testCase.dlcs)));
        EXPECT_EQ(goodiesTestText(piece), goodiesNulls);
        // An ASSERT leaves the whole test, so the rows after a wrong count are not run.
        ASSERT_EQ(capture.count("Failed to set goodies game piece. "), 1u);
        EXPECT_TRUE(capture.contains(testCase.fragment));
    }
    // A piece without value stays without one.
    GoodiesGamePiece fresh(goodiesTestKey);
    // The loop cannot tell a kept value from freshly written nulls, as both read the same. Here
    // such a write would make value() non-null.
    fresh.setValue(goodiesTestDetails(nullOpt, nullOpt));
    EXPECT_EQ(fresh.value(), nullptr);
}

}  // namespace
}  // namespace tolvan::user_library::internals
