/*
 * Checks how JSON commands become pull and push requests, and which ones are refused. The
 * accepting tests compare the fields of the built request. The refusing tests are tables whose
 * rows go through a helper that returns the text of the thrown TracedError, or a marker when
 * nothing was thrown, so that one substring check covers both outcomes.
 */
#include "user_library/GamePiecesRequests.h"
#include "error_handling/TracedError.h"
#include "fundamentals/GameReleaseKey.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tolvan::user_library {
namespace {

using fundamentals::GameReleaseKey;

// Text that does not parse, or is not an object, throws a Poco exception. The helpers below catch
// only TracedError, so a mistyped row fails its test instead of passing as a refusal.
Poco::JSON::Object::Ptr requestsTestObject(const std::string& json)
{
    return Poco::JSON::Parser().parse(json).extract<Poco::JSON::Object::Ptr>();
}

// Returns the refusal's text as a copy, since the caught error is gone after the handler. The
// marker in angle brackets lets a row expect acceptance.
std::string pullRequestFailure(const std::string& json)
{
    try {
        (void)createGamesPiecesPullRequest(requestsTestObject(json));
    } catch (const error_handling::TracedError& error) {
        return error.what();
    }
    return "<accepted>";
}

// The flag chooses the command: true reads items to set, with "override", and false items to
// unset, with "unsetKeys". It also decides which command name the error text carries.
std::string pushRequestFailure(const std::string& json, bool set)
{
    try {
        (void)createGamePiecesPushRequest(*requestsTestObject(json), set);
    } catch (const error_handling::TracedError& error) {
        return error.what();
    }
    return "<accepted>";
}

TEST(GamesPiecesPullRequest, DuplicatesCollapseAndTheTextFormListsSourceKeysAndIds)
{
    // Not const, because the source is filled in further down. The unknown member "x" is ignored.
    auto request = createGamesPiecesPullRequest(
        requestsTestObject(R"({"gameReleaseKeys":["qov_7","qov_7"],"pieceIds":["title","title","summary"],"x":1})"));
    EXPECT_EQ(request.gameReleaseKeys, std::set<GameReleaseKey>{GameReleaseKey("qov_7")});
    EXPECT_EQ(request.pieceIds, (std::set<std::string>{"summary", "title"}));
    // The source does not come from the JSON; it stays Unknown until the caller sets it.
    EXPECT_EQ(request.querySource, data_pieces::DataPieceQuerySource::Unknown);
    request.querySource = data_pieces::DataPieceQuerySource::FrontendQuery;
    // The ids come out in the order of the set, so summary precedes title although the JSON named
    // title first.
    EXPECT_EQ(fundamentals::string_algorithms::toString(request),
              "source: FrontendQuery, keys (1): [qov_7], pieceIds (2): [summary, title]");

    // An empty key array is accepted, and a number among the piece ids is taken as its text, 5 as
    // "5".
    const auto numbers = createGamesPiecesPullRequest(requestsTestObject(R"({"gameReleaseKeys":[],"pieceIds":[5]})"));
    EXPECT_TRUE(numbers.gameReleaseKeys.empty());
    EXPECT_EQ(numbers.pieceIds, std::set<std::string>{"5"});
}

TEST(GamesPiecesPullRequest, RefusesMissingArraysMalformedValuesAndKeysThatCouldNameAnotherPlace)
{
    struct Case {
        std::string json;
        std::string failure;
    };
    // An array of the wrong type is reported like a missing one, and with both missing the keys
    // are named first. One bad key refuses the whole request, even after a good one. A product id
    // may not be "." or ".." nor contain a slash, backslash, "?", "#", "%" or a control character
    // such as U+0001 or U+007F; dots and hyphens inside a longer id, as in "a.b-c", are accepted.
    const std::vector<Case> cases = {
        {R"({"pieceIds":["title"]})", "'GetGamesPieces' JSON did not contain property: 'gameReleaseKeys'"},
        {R"({"gameReleaseKeys":"qov_7","pieceIds":["title"]})",
         "'GetGamesPieces' JSON did not contain property: 'gameReleaseKeys'"},
        {R"({"gameReleaseKeys":["qov_7"]})", "'GetGamesPieces' JSON did not contain property: 'pieceIds'"},
        {R"({})", "'GetGamesPieces' JSON did not contain property: 'gameReleaseKeys'"},
        {R"({"gameReleaseKeys":["nope_7"],"pieceIds":[]})", "The game release key 'nope_7' has an unknown platform."},
        {R"({"gameReleaseKeys":["qov_7",{"a":1}],"pieceIds":[]})", "is malformed. Expected 'platform_id'."},
        {R"({"gameReleaseKeys":["steam_4/../x"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_.."],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_."],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a\\b"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a?b"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a#b"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a%2e"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a\u0001b"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a\u007fb"],"pieceIds":[]})", "product id that is not allowed"},
        {R"({"gameReleaseKeys":["steam_a.b-c"],"pieceIds":[]})", "<accepted>"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        EXPECT_THAT(pullRequestFailure(testCase.json), ::testing::HasSubstr(testCase.failure));
    }
    // Handled apart from the table, because the helper starts from JSON text and cannot produce a
    // null pointer.
    try {
        (void)createGamesPiecesPullRequest(Poco::JSON::Object::Ptr());
        // Reached only when the call did not throw.
        ADD_FAILURE() << "a null object was accepted";
    } catch (const error_handling::TracedError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("'GetGamesPieces' JSON malformed: Null pointer"));
    }
}

TEST(GamePiecesPushRequest, SetItemsKeepTheFirstValueAndGroupItemsLandUnderTheFirstKey)
{
    // The third item's "gameReleaseKeys" is a string, not an array, so it is ignored and the item
    // is filed under its single key.
    const auto set = createGamePiecesPushRequest(*requestsTestObject(R"({"overrides":[
        {"pieceId":"title","gameReleaseKey":"qov_1","override":"{\"title\":\"A\"}"},
        {"pieceId":"title","gameReleaseKey":"qov_1","override":"{\"title\":\"B\"}"},
        {"pieceId":"myRating","gameReleaseKey":"steam_2","gameReleaseKeys":"no array","override":"x"}]})"),
                                                 true);
    // The second item for the same release and piece does not replace the first: "A" stays and "B"
    // is dropped.
    EXPECT_EQ(set.valuesToSet.at(GameReleaseKey("qov_1")).at("title"), R"({"title":"A"})");
    // The override is kept as plain text and is not checked for being JSON.
    EXPECT_EQ(set.valuesToSet.at(GameReleaseKey("steam_2")).at("myRating"), "x");
    EXPECT_TRUE(set.gameReleaseKeys.empty());
    EXPECT_TRUE(set.valuesToClear.empty());

    // Where an item has both fields, the array wins: qov_9 appears nowhere in the result.
    const auto group = createGamePiecesPushRequest(*requestsTestObject(R"({"overrides":[
        {"pieceId":"myTags","gameReleaseKey":"qov_9","gameReleaseKeys":["qov_1","qov_2","qov_1"],"override":"t"},
        {"pieceId":"myIsHidden","gameReleaseKeys":["qov_3"],"override":"h"}]})"),
                                                   true);
    // The arrays of all items are joined in order and duplicates stay, so qov_1 is listed twice.
    EXPECT_THAT(group.gameReleaseKeys, ::testing::ElementsAre(GameReleaseKey("qov_1"), GameReleaseKey("qov_2"),
                                                              GameReleaseKey("qov_1"), GameReleaseKey("qov_3")));
    ASSERT_EQ(group.valuesToSet.size(), 1u);
    // Both pieces are filed under qov_1, the first key of the first item, even myIsHidden, whose
    // own array names only qov_3.
    EXPECT_EQ(group.valuesToSet.at(GameReleaseKey("qov_1")).size(), 2u);

    const auto unset = createGamePiecesPushRequest(*requestsTestObject(R"({"overrides":[
        {"pieceId":"meta","gameReleaseKey":"qov_1","unsetKeys":["genres","themes"]},
        {"pieceId":"meta","gameReleaseKey":"qov_1","unsetKeys":["genres","developers"]}]})"),
                                                   false);
    // Unlike values to set, repeated unset items are merged: {genres, themes} and {genres,
    // developers} give three names.
    EXPECT_EQ(unset.valuesToClear.at(GameReleaseKey("qov_1")).at("meta"),
              (std::set<std::string>{"developers", "genres", "themes"}));
    EXPECT_TRUE(unset.valuesToSet.empty());
    // An empty "overrides" array is a valid request that changes nothing; only a missing or null
    // one is refused.
    EXPECT_TRUE(createGamePiecesPushRequest(*requestsTestObject(R"({"overrides":[]})"), true).valuesToSet.empty());
}

TEST(GamePiecesPushRequest, RefusesMissingFieldsMalformedItemsAndMixedGroupChanges)
{
    struct Case {
        std::string json;
        bool set;
        std::string failure;
    };
    // A null field counts as missing. An empty "gameReleaseKeys" array is refused, as it offers no
    // first key to file the piece under. Group and single items may be combined only if the single
    // key is the group's first key: with the group starting at qov_1, an item for qov_2 is refused
    // in either order, while the last row's item for qov_1 is accepted.
    const std::vector<Case> cases = {
        {R"({})", true, "JSON Field 'overrides' is null (or does not exist). SetGamePieceOverrides command: {}"},
        {R"({"overrides":null})", false, "JSON Field 'overrides' is null (or does not exist). UnsetGamePieceOverrides"},
        {R"({"overrides":{"a":1}})", true, "'SetGamePieceOverrides' JSON malformed: "},
        {R"({"overrides":[5]})", false, "'UnsetGamePieceOverrides' JSON malformed: "},
        {R"({"overrides":[{"gameReleaseKey":"qov_1","override":"x"}]})", true,
         "JSON Field 'pieceId' is null (or does not exist). Game piece override: "},
        {R"({"overrides":[{"pieceId":"title","override":"x"}]})", true,
         "Command does not include gameReleaseKey or gameReleaseKeys field"},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":null,"override":"x"}]})", true,
         "Command does not include gameReleaseKey or gameReleaseKeys field"},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":"qov_1"}]})", true,
         "JSON Field 'override' is null (or does not exist)."},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":"qov_1","override":"x"}]})", false,
         "JSON Field 'unsetKeys' is null (or does not exist)."},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":"qov_1","unsetKeys":"x"}]})", false,
         "'UnsetGamePieceOverrides' JSON malformed: "},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":"nope_1","override":"x"}]})", true,
         "The game release key 'nope_1' has an unknown platform."},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKey":"qov_1/..","override":"x"}]})", true,
         "product id that is not allowed"},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKeys":[],"override":"x"}]})", true,
         "'SetGamePieceOverrides' JSON malformed: an empty 'gameReleaseKeys' array"},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKeys":["qov_1"],"override":"x"},
            {"pieceId":"title","gameReleaseKey":"qov_2","override":"y"}]})",
         true, "'SetGamePieceOverrides' JSON malformed: items with 'gameReleaseKeys' are mixed"},
        {R"({"overrides":[{"pieceId":"meta","gameReleaseKey":"qov_2","unsetKeys":["genres"]},
            {"pieceId":"title","gameReleaseKeys":["qov_1"],"unsetKeys":[]}]})",
         false, "'UnsetGamePieceOverrides' JSON malformed: items with 'gameReleaseKeys' are mixed"},
        {R"({"overrides":[{"pieceId":"title","gameReleaseKeys":["qov_1"],"override":"x"},
            {"pieceId":"meta","gameReleaseKey":"qov_1","override":"y"}]})",
         true, "<accepted>"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        // The expected text is only a part of the message, so a row can leave out details such as
        // the parser's own wording.
        EXPECT_THAT(pushRequestFailure(testCase.json, testCase.set), ::testing::HasSubstr(testCase.failure));
    }
}

}  // namespace
}  // namespace tolvan::user_library
