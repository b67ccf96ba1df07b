/*
 * Pins down how a list of achievements is merged, sealed, written as JSON and read back into a
 * piece. The tests work on the value alone for merging and writing, and go through the
 * deserialization visitor for reading. Together they fix two rules callers depend on: a piece
 * counts as filled only with a user and a sealed value, and a text that cannot be read leaves the
 * piece as it was.
 */
#include "client_base/Achievement.h"
#include "fundamentals/BadOptionalAccess.h"
#include "fundamentals/GameReleaseKey.h"
#include "service_library/LogCapture.h"
#include "user_library/internals/DeserializationVisitor.h"
#include "user_library/internals/GamePieceDeserializationFailure.h"
#include "user_library/internals/MyAchievementsGamePiece.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvan::user_library::internals {
namespace {

using client_base::Achievement;
using fundamentals::nullOpt;
using fundamentals::Optional;
using ::testing::HasSubstr;

const fundamentals::GameReleaseKey achievementsTestKey("qov_7");

// Leaves the optional members other than key and name empty, so that tests can tell records apart
// by identity and by the unlocked flag.
Achievement achievementsTestRecord(Optional<std::string> apiKey, Optional<std::string> name, bool isUnlocked)
{
    return Achievement(std::move(apiKey), std::move(name), nullOpt, fundamentals::language::Language("en-US"), false,
                       nullOpt, nullOpt, nullOpt, isUnlocked, true, nullOpt, nullOpt, nullOpt);
}

std::vector<std::string> achievementsTestIdentifiers(const MyAchievementsGamePieceValue& value)
{
    std::vector<std::string> identifiers;
    for (const auto& achievement : value.achievements()) {
        // The identifier is the key or, failing that, the name; value() throws for a record that
        // has neither.
        identifiers.push_back(achievement.identifier().value());
    }
    return identifiers;
}

TEST(AchievementsGamePiece, MergeKeepsHeldAchievementsAndAppendsNewOnesEvenWhenRepeated)
{
    MyAchievementsGamePieceValue value({achievementsTestRecord("a", "A", false)});
    // The held "a" is locked and the incoming "a" unlocked, so the flag shows which one survived.
    // Incoming records are matched against what was held before the merge, not against each other,
    // which is why "b" appears twice.
    value.mergeIntoSelf({achievementsTestRecord("a", "A", true), achievementsTestRecord("b", "B", false),
                         achievementsTestRecord("b", "B", true)});
    EXPECT_EQ(achievementsTestIdentifiers(value), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_FALSE(value.achievements()[0].isUnlocked);
    // Merging does not seal the value, so later sources can still add to it.
    EXPECT_FALSE(value.isSealed());

    // Without a key the name identifies the achievement.
    MyAchievementsGamePieceValue byName({achievementsTestRecord(nullOpt, "N", false)});
    // Both records lack a key and share the name "N", so the second is taken for the first and the
    // size stays 1.
    byName.mergeIntoSelf({achievementsTestRecord(nullOpt, "N", true)});
    EXPECT_EQ(byName.achievements().size(), 1u);

    // Neither key nor name: the merge stops there, keeping what it appended before.
    MyAchievementsGamePieceValue broken({});
    // The merge is not all or nothing: "c" is in the list by the time the second record throws.
    EXPECT_THROW(broken.mergeIntoSelf(
                     {achievementsTestRecord("c", "C", false), achievementsTestRecord(nullOpt, nullOpt, false)}),
                 fundamentals::BadOptionalAccess);
    EXPECT_EQ(achievementsTestIdentifiers(broken), (std::vector<std::string>{"c"}));
}

TEST(AchievementsGamePiece, FilledOnlyWhenSealedAndForAUserAndSetValueStartsAnew)
{
    MyAchievementsGamePiece piece(achievementsTestKey);
    EXPECT_FALSE(piece.isPartiallyFilled());
    EXPECT_EQ(piece.value(), nullptr);
    // Setting a value makes the piece partially filled at once; being filled takes a seal and a
    // user on top.
    piece.setValue({achievementsTestRecord("a", "A", false)});
    EXPECT_TRUE(piece.isPartiallyFilled());
    EXPECT_FALSE(piece.hasValue());
    piece.value()->seal();
    EXPECT_FALSE(piece.hasValue());  // no user yet
    piece.setUserId(5);
    EXPECT_TRUE(piece.hasValue());
    // The user 5 is still set, but the new value starts unsealed, so the piece stops being filled.
    // An empty list is a value all the same, as the non-null pointer in the next check shows.
    piece.setValue({});
    EXPECT_FALSE(piece.hasValue());
    EXPECT_TRUE(piece.value()->achievements().empty());
}

TEST(AchievementsGamePiece, TextHoldsEveryMemberAndReadsBackToTheSameList)
{
    // Every optional member is set here, and the name holds quotes to exercise escaping. The
    // second record is the opposite case, with its empty members written as null.
    Achievement full(std::string("k"), std::string("Name \"q\""), std::string("desc"),
                     fundamentals::language::Language("de-DE"), true,
                     Achievement::TimePoint(std::chrono::seconds(1700000000)), std::string("u.png"),
                     std::string("l.png"), true, false, 12.5, std::string("rare"), std::string("b1"));
    const MyAchievementsGamePieceValue value({full, achievementsTestRecord("e", "E", false)});
    const std::string text = value.serialized();
    // Compared as exact text: members come in alphabetical order and absent ones are written out
    // as null, not dropped. The unlock date is a plain number of seconds.
    EXPECT_EQ(text,
              R"({"achievements":[{"apiKey":"k","backendId":"b1","dateUnlocked":1700000000,"description":"desc",)"
              R"("imageLocked":"l.png","imageUnlocked":"u.png","isLocalized":true,"isUnlocked":true,"isVisible":false,)"
              R"("locale":"de-DE","name":"Name \"q\"","rarity":12.5,"raritySlug":"rare"},)"
              R"({"apiKey":"e","backendId":null,"dateUnlocked":null,"description":null,"imageLocked":null,)"
              R"("imageUnlocked":null,"isLocalized":false,"isUnlocked":false,"isVisible":true,"locale":"en-US",)"
              R"("name":"E","rarity":null,"raritySlug":null}]})");

    MyAchievementsGamePiece piece(achievementsTestKey, 5);
    DeserializationVisitor(text).process(piece);
    ASSERT_NE(piece.value(), nullptr);
    EXPECT_EQ(piece.value()->achievements(), value.achievements());
    // The seal is not part of the text, so a value read back starts open.
    EXPECT_FALSE(piece.value()->isSealed());
    // Writing the value again gives the same text, so nothing is lost or reordered on the way
    // through.
    EXPECT_EQ(piece.value()->serialized(), text);

    EXPECT_EQ(MyAchievementsGamePieceValue({}).serialized(), R"({"achievements":[]})");
}

TEST(AchievementsGamePiece, AnAchievementWithoutKeyIsLeftOutWithOneWarning)
{
    const service_library::LogCapture capture(4);
    // The first record has a name but no key. That is enough to identify it in a merge, but not to
    // be written out.
    const MyAchievementsGamePieceValue value(
        {achievementsTestRecord(nullOpt, "only name", false), achievementsTestRecord("a", "A", false)});
    std::string text;
    ASSERT_NO_THROW(text = value.serialized());
    EXPECT_THAT(text, HasSubstr(R"("apiKey":"a")"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("only name")));
    // Counting both the matching records and all records shows that the skipped achievement causes
    // one message and the written one none.
    EXPECT_EQ(capture.count("only name"), 1u);
    EXPECT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].priority, 4);
}

TEST(AchievementsGamePiece, DamagedTextsFailWithTheClientsErrorAndKeepTheHeldValue)
{
    // Holds the required members without braces, so a case can append one more member and fail on
    // that member alone.
    const std::string valid =
        R"("apiKey":"a","name":"A","locale":"en-US","isLocalized":false,"isUnlocked":true,"isVisible":true)";
    struct Case {
        std::string text;
        std::string fragment;
    };
    // The cases go from broken JSON through wrong container types to single bad members.
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can hold, and -1
    // lies below its range. A null key is refused even though a name is present.
    const std::vector<Case> cases = {
        {"not json", "Failed to parse 'not json' as JSON to set value of 'myAchievements' for product 'qov_7'."},
        {"{}", "achievements"},
        {R"({"achievements":null})", "achievements"},
        {R"({"achievements":{}})", "achievements"},
        {R"({"achievements":[1]})", "myAchievements"},
        {R"({"achievements":[null]})", "myAchievements"},
        {R"({"achievements":[{"apiKey":"a","name":"A","locale":"en-US","isLocalized":false,"isUnlocked":true}]})",
         "Failed to locate JSON field 'isVisible'. myAchievements"},
        {R"({"achievements":[{)" + valid + R"(,"dateUnlocked":4294967296}]})", "dateUnlocked"},
        {R"({"achievements":[{)" + valid + R"(,"dateUnlocked":-1}]})", "dateUnlocked"},
        {R"({"achievements":[{)" + valid + R"(,"rarity":"x"}]})", "rarity"},
        {R"({"achievements":[{"apiKey":null,"name":"A","locale":"en-US","isLocalized":false,"isUnlocked":true,"isVisible":true}]})",
         "apiKey"},
        {R"({"achievements":[{"apiKey":"a","name":"A","locale":"xx-XX","isLocalized":false,"isUnlocked":true,"isVisible":true}]})",
         "xx-XX"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        MyAchievementsGamePiece piece(achievementsTestKey, 5);
        // Gives the piece something to lose; without it, a reader that cleared the value before
        // failing would go unnoticed.
        piece.setValue({achievementsTestRecord("held", "H", false)});
        try {
            DeserializationVisitor(testCase.text).process(piece);
            ADD_FAILURE() << "no error";
        } catch (const error_handling::TracedError& error) {
            // Each fragment names the member or text at fault, so a case cannot pass by failing
            // for another reason.
            EXPECT_THAT(std::string(error.what()), HasSubstr(testCase.fragment));
        } catch (...) {
            ADD_FAILURE() << "an error that is not the client's own";
        }
        // The text has to be read completely before the piece is changed, otherwise "held" would
        // be gone here.
        ASSERT_NE(piece.value(), nullptr);
        EXPECT_EQ(achievementsTestIdentifiers(*piece.value()), std::vector<std::string>{"held"});
    }

    // A null description reads as absent; other members are ignored.
    MyAchievementsGamePiece piece(achievementsTestKey, 5);
    DeserializationVisitor(R"({"achievements":[{)" + valid + R"(,"description":null,"extra":1}]})").process(piece);
    ASSERT_EQ(piece.value()->achievements().size(), 1u);
    // Null is accepted for this optional member, unlike for the key above.
    EXPECT_FALSE(piece.value()->achievements()[0].description.hasValue());
}

}  // namespace
}  // namespace tolvan::user_library::internals
